/*
 * Holds the fixed synopsis and help texts of the three modes and picks one by mode. UsageOf gives
 * the short synopsis printed under an argument error, and HelpOf gives the full --help text. The
 * texts are plain constants with nothing filled in at run time, so the defaults, the wait and the
 * exit statuses they name have to be kept in step with the code by hand.
 */
#include "tools/chat/Usage.h"

namespace {

// The interactive synopsis also names the other modes' --help, so an argument error in the default
// mode still shows how to reach them.
constexpr std::string_view kInteractiveUsage =
    "usage: tarvik-chat [--server HOST[:PORT]] --nick NAME\n"
    "       tarvik-chat send --help | tarvik-chat listen --help\n";

constexpr std::string_view kSendUsage =
    "usage: tarvik-chat send [--server HOST[:PORT]] --nick NAME --to NICK|'*' (TEXT... | --stdin)\n";

constexpr std::string_view kListenUsage =
    "usage: tarvik-chat listen [--server HOST[:PORT]] --nick NAME [--count N] [--timeout S] [--raw]\n";

constexpr std::string_view kInteractiveHelp =
    "usage: tarvik-chat [--server HOST[:PORT]] --nick NAME\n"
    "       tarvik-chat send ...     (tarvik-chat send --help)\n"
    "       tarvik-chat listen ...   (tarvik-chat listen --help)\n"
    "\n"
    "Chat through a Tarvik server. Connects to HOST:PORT (default 127.0.0.1:6666),\n"
    "announces NAME as your nickname, prints every message sent to you or to\n"
    "everybody as it arrives, and sends what you type:\n"
    "  @bob some text    to the user known as bob (names are case-sensitive)\n"
    "  * some text       to everybody, you included\n"
    "  some text         to everybody as well\n"
    "  //text            sends \"/text\" to everybody\n"
    "Commands:\n"
    "  /nick NAME        go by another nickname from now on\n"
    "  /reconnect        connect again (after the server was unreachable or went away)\n"
    "  /help             this list\n"
    "  /quit             leave (end of input does the same)\n"
    "\n"
    "On connecting and after /nick the client sends itself one message to see\n"
    "that the server routes the nickname here; it warns when that message does\n"
    "not come back, which means another connection uses the same nickname.\n"
    "The server does not tell who sent a message, and it never reports errors:\n"
    "a message for a nickname nobody uses is silently dropped. Messages appear\n"
    "on stdout with control bytes escaped (\\n, \\0, \\xHH, \\\\); notes of the\n"
    "client itself start with \"--\" and go to stderr.\n"
    "\n"
    "Options:\n"
    "  --server HOST[:PORT]   server to use, default 127.0.0.1:6666 ([IPV6]:PORT also works)\n"
    "  --nick NAME            your nickname (required)\n"
    "  -h, --help             show this help\n"
    "\n"
    "Exit status: 0 after /quit or end of input, 2 for wrong arguments.\n";

// Exit statuses 0, 1 and 2 here are kExitOk, kExitConnectionFailed and kExitUsage, which RunSend
// and main return.
constexpr std::string_view kSendHelp =
    "usage: tarvik-chat send [--server HOST[:PORT]] --nick NAME --to NICK|'*' (TEXT... | --stdin)\n"
    "\n"
    "Sends one message and exits once it has been written to the server. The\n"
    "words of TEXT are joined with single spaces and sent byte for byte; with\n"
    "--stdin the body is all of standard input instead, unchanged (it may hold\n"
    "any byte). Use -- before a TEXT that starts with '-'. The server confirms\n"
    "nothing: a message for a nickname nobody uses is silently dropped.\n"
    "\n"
    "Options:\n"
    "  --server HOST[:PORT]   server to use, default 127.0.0.1:6666\n"
    "  --nick NAME            the sender's nickname (required)\n"
    "  --to NICK|'*'          the recipient, or '*' for everybody (required)\n"
    "  --stdin                read the body from standard input\n"
    "  -h, --help             show this help\n"
    "\n"
    "Exit status:\n"
    "  0  the message was written to the server\n"
    "  1  the server could not be reached, or the connection failed while writing\n"
    "  2  wrong arguments\n";

// The 2 seconds quoted here is the starting value of TNickCheck::WaitSeconds, and status 3 is
// kExitTimedOut, set when RunListen's deadline fires.
constexpr std::string_view kListenHelp =
    "usage: tarvik-chat listen [--server HOST[:PORT]] --nick NAME [--count N] [--timeout S] [--raw]\n"
    "\n"
    "Announces NAME to the server and prints the body of every message that\n"
    "arrives for NAME or for everybody, one per line on stdout. Bodies are\n"
    "escaped so that each stays on one line: backslash as \\\\, NUL as \\0, tab,\n"
    "CR and LF as \\t \\r \\n, other control bytes as \\xHH; all other bytes\n"
    "(UTF-8 text included) are printed unchanged.\n"
    "\n"
    "\"-- listening as NAME on HOST:PORT\" goes to stderr once the server routes\n"
    "messages for NAME here. The client checks this by sending NAME a message of\n"
    "its own, which it does not print or count; if that message does not come\n"
    "back within 2 seconds, a warning follows: another connection that uses NAME\n"
    "gets the messages for NAME (and has seen the check's text).\n"
    "\n"
    "Options:\n"
    "  --server HOST[:PORT]   server to use, default 127.0.0.1:6666\n"
    "  --nick NAME            the nickname to listen as (required)\n"
    "  --count N              exit after N messages\n"
    "  --timeout S            exit after S seconds (fractions allowed), counted from the start\n"
    "  --raw                  print bodies byte for byte, each followed by a newline\n"
    "  -h, --help             show this help\n"
    "\n"
    "Exit status:\n"
    "  0  N messages arrived (--count)\n"
    "  1  the server could not be reached, or the connection was lost\n"
    "  2  wrong arguments\n"
    "  3  S seconds passed before N messages arrived (--timeout)\n";

}  // namespace

// Interactive breaks out of the switch to share the final return, so any mode value yields a text.
std::string_view UsageOf(TChatMode mode) {
  switch (mode) {
    case TChatMode::Send: return kSendUsage;
    case TChatMode::Listen: return kListenUsage;
    case TChatMode::Interactive: break;
  }
  return kInteractiveUsage;
}

// Same shape as UsageOf: Send and Listen have their own help, and any other value gets the
// interactive one.
std::string_view HelpOf(TChatMode mode) {
  switch (mode) {
    case TChatMode::Send: return kSendHelp;
    case TChatMode::Listen: return kListenHelp;
    case TChatMode::Interactive: break;
  }
  return kInteractiveHelp;
}
