#pragma once
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <functional>
#include <string>
#include <string_view>

#include "tools/chat/ChatConnection.h"

// The server never answers, so the only way to learn that it routes our
// nickname to this connection is to send ourselves a message and see it come
// back. That also shows when an earlier connection holds the same nickname:
// the server gives named messages to the first one, and ours never returns
// (that connection sees the check's text instead, which says what it is).
class TNickCheck {
 public:
  explicit TNickCheck(asio::io_context& context);

  // Announces `nick` on `connection` and sends it the check message; `done`
  // gets true when the message came back, false after WaitSeconds.
  void Start(TChatConnection& connection, const std::string& nick, std::function<void(bool answered)> done);
  // True when `body` is the check's own message, which is not for the user.
  bool Consume(std::string_view body);
  void Cancel();

  int WaitSeconds = 2;

 private:
  asio::steady_timer Timer;
  std::string Body;
  std::function<void(bool)> Done;
};

// What to tell the user when the check's message did not come back.
std::string NickTakenWarning(const std::string& nick);
