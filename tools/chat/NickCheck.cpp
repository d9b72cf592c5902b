/*
 * Sends the nickname's register frame and a message addressed to that nickname itself, then waits
 * for the message's echo or for the timer, whichever comes first, and reports the outcome once
 * through Done.
 */
#include "tools/chat/NickCheck.h"

#include <chrono>
#include <random>

#include "tools/chat/ChatProtocol.h"

TNickCheck::TNickCheck(asio::io_context& context) : Timer(context) {}

void TNickCheck::Start(TChatConnection& connection, const std::string& nick,
                       std::function<void(bool)> done) {
  Cancel();
  // A number per check, so that the answer to an earlier one is not taken
  // for this one's.
  Body = "(tarvik-chat check: do messages for " + nick + " reach this connection? #" +
         std::to_string(std::random_device()()) + ")";
  Done = std::move(done);
  connection.Send(MakeRegisterFrame(nick));
  connection.Send(MakeMessageFrame(nick, nick, Body));
  Timer.expires_after(std::chrono::seconds(WaitSeconds));
  Timer.async_wait([this](const std::error_code& error) {
    if (error || !Done) return;
    // Done is cleared before it runs, so the callback may start a new check without losing the new
    // check's callback.
    auto done = std::move(Done);
    Done = nullptr;
    done(false);
  });
}

bool TNickCheck::Consume(std::string_view body) {
  if (Body.empty() || body != Body) return false;
  if (Done) {
    Timer.cancel();
    auto done = std::move(Done);
    Done = nullptr;
    done(true);
  }
  // Body stays set after the timeout, so an echo that comes late still returns true and its text
  // is never shown to the user.
  return true;
}

void TNickCheck::Cancel() {
  Timer.cancel();
  Done = nullptr;
}

std::string NickTakenWarning(const std::string& nick) {
  return "warning: a message to " + nick + " did not come back; another connection probably uses " +
         nick + " and gets the messages for it";
}
