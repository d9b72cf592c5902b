// tarvik-chat: a command-line client for the server's client port, for people
// (interactive mode) and for scripts (send and listen).
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "tools/chat/ChatArgs.h"
#include "tools/chat/Console.h"
#include "tools/chat/Modes.h"
#include "tools/chat/SystemText.h"
#include "tools/chat/Usage.h"

namespace {

// Send and listen run to their end and return their own status; interactive is the fallback for
// any other mode.
int Run(const TChatArgs& args) {
  switch (args.Mode) {
    case TChatMode::Send: return RunSend(args);
    case TChatMode::Listen: return RunListen(args);
    case TChatMode::Interactive: break;
  }
  return RunInteractive(args);
}

}  // namespace

// Argument errors go to stderr together with the mode's synopsis and exit 2. --help prints to
// stdout and exits 0 before any console setup. An exception that escapes a mode is reported and
// exits 1, the connection-failure status.
int main(int argc, char** argv) {
  const std::vector<std::string> texts = CommandLineArguments(argc, argv);
  const TParsedArgs parsed = ParseChatArgs(std::vector<std::string_view>(texts.begin(), texts.end()));
  if (!parsed.Error.empty()) {
    PrintError(parsed.Error);
    const std::string_view usage = UsageOf(parsed.Args.Mode);
    std::fwrite(usage.data(), 1, usage.size(), stderr);
    return kExitUsage;
  }
  if (parsed.Args.HelpAsked) {
    const std::string_view help = HelpOf(parsed.Args.Mode);
    std::fwrite(help.data(), 1, help.size(), stdout);
    return kExitOk;
  }
  PrepareConsoleOutput();
  try {
    return Run(parsed.Args);
  } catch (const std::exception& error) {
    PrintError(error.what());
    return kExitConnectionFailed;
  }
}
