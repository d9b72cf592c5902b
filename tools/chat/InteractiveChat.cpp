/*
 * Runs one interactive session: it connects, checks the nickname with TNickCheck, turns each typed
 * line into a message or a command, and shows arriving bodies escaped. Messages typed while an
 * attempt is pending wait in Waiting. They are sent once the attempt succeeds, or dropped with a
 * notice when it fails. Quitting is a flag that the attempt, a loss or a flush each turns into a
 * call to Finish, which releases KeepRunning so that the loop can return.
 */
#include "tools/chat/InteractiveChat.h"

#include "tools/chat/ChatProtocol.h"
#include "tools/chat/Console.h"
#include "tools/chat/TypedLine.h"

TInteractiveChat::TInteractiveChat(asio::io_context& context, const TChatArgs& args)
    : Server(args.Server),
      Nick(args.Nick),
      Connection(context,
                 {[this](std::string_view body) { ShowDelivery(body); },
                  [this](const std::string& reason) {
                    // A check still in flight would otherwise let its timer run out on a dead
                    // connection and print a nickname warning.
                    NickCheck.Cancel();
                    // A loss after /quit ends the session instead of offering /reconnect.
                    if (Quitting) return Finish();
                    PrintNotice("lost the connection to " + Server.Text() + ": " + reason +
                                ". Type /reconnect to connect again, /quit to leave.");
                  }}),
      NickCheck(context),
      KeepRunning(asio::make_work_guard(context)) {}

void TInteractiveChat::Start() { Connect(); }

void TInteractiveChat::Connect() {
  Connecting = true;
  PrintNotice("connecting to " + Server.Text() + " as " + Nick + " ...");
  Connection.Open(Server, [this](const std::string& failure) {
    Connecting = false;
    if (!failure.empty()) {
      if (!Waiting.empty()) PrintNotice(std::to_string(Waiting.size()) + " message(s) typed meanwhile not sent");
      // Queued frames belong to this one attempt, so a later /reconnect starts with none.
      Waiting.clear();
      PrintNotice("cannot reach " + Server.Text() + ": " + failure +
                  ". Type /reconnect to try again, /quit to leave.");
      // A /quit typed during the attempt was put off until now by Quit.
      if (Quitting) Finish();
      return;
    }
    Connected();
  });
}

void TInteractiveChat::Connected() {
  // The greeting waits for the check's outcome, so it appears once, after the echo or after
  // WaitSeconds.
  NickCheck.Start(Connection, Nick, [this](bool answered) {
    PrintNotice("connected to " + Server.Text() + " as " + Nick +
                ". Type \"@nick text\" for one user, \"text\" for everybody, /help for more.");
    if (!answered) PrintNotice(NickTakenWarning(Nick));
  });
  // Queued frames go out after the register and check frames that Start has just sent.
  for (std::string& frame : Waiting) Connection.Send(std::move(frame));
  Waiting.clear();
  // Finish waits until the queued frames have been written.
  if (Quitting) Connection.WhenFlushed([this] { Finish(); });
}

void TInteractiveChat::ShowDelivery(std::string_view body) {
  // The check's own echo is swallowed; every other body is escaped so that it stays on one line.
  if (!NickCheck.Consume(body)) PrintBodyLine(EscapeBody(body));
}

void TInteractiveChat::HandleLine(const std::string& line) {
  // Lines posted after /quit, including any already queued behind it, are ignored.
  if (Quitting) return;
  const TTypedLine typed = ParseTypedLine(line);
  switch (typed.Kind) {
    case TTypedLine::TKind::Nothing: return;
    case TTypedLine::TKind::Invalid: return PrintNotice(typed.Problem);
    case TTypedLine::TKind::Message: return SendMessage(typed.Recipient, typed.Body);
    case TTypedLine::TKind::Command: return RunCommand(typed.Command, typed.Argument);
  }
}

void TInteractiveChat::SendMessage(const std::string& recipient, const std::string& body) {
  std::string frame = MakeMessageFrame(Nick, recipient, body);
  // The frame is built when the line is typed, so it carries the nickname of that moment even if
  // it waits in the queue.
  if (Connecting) return Waiting.push_back(std::move(frame));
  if (!Connection.Send(std::move(frame))) {
    PrintNotice("not sent: not connected. Type /reconnect to connect again.");
  }
}

void TInteractiveChat::RunCommand(const std::string& command, const std::string& argument) {
  if (command == "quit") return Quit();
  if (command == "reconnect") return Connect();
  if (command == "nick") return ChangeNick(argument);
  if (command == "help") {
    return PrintNotice(
        "@nick text: to one user | * text or text: to everybody | //text: sends /text\n"
        "-- /nick NAME: change nickname | /reconnect: connect again | /quit: leave");
  }
  PrintNotice("unknown command /" + command + " (/help lists the commands)");
}

void TInteractiveChat::ChangeNick(const std::string& nick) {
  if (nick.empty() || nick.find(' ') != std::string::npos) {
    return PrintNotice("usage: /nick NAME (one word)");
  }
  // The new name is kept even when offline, so the next Connected announces it.
  Nick = nick;
  if (!Connection.Connected()) return PrintNotice("you will be " + Nick + " when connected");
  NickCheck.Start(Connection, Nick, [this](bool answered) {
    PrintNotice(answered ? "you are now " + Nick : NickTakenWarning(Nick));
  });
}

void TInteractiveChat::Quit() {
  Quitting = true;
  if (Connecting) return;  // the attempt's outcome finishes
  if (Connection.Connected()) return Connection.WhenFlushed([this] { Finish(); });
  Finish();
}

void TInteractiveChat::Finish() {
  // Cancelling the check first keeps its timer from calling back after Close.
  NickCheck.Cancel();
  Connection.Close();
  KeepRunning.reset();
}
