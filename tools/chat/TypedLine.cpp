/*
 * Turns one typed line into a TTypedLine. Its prefix picks the kind and the recipient, and the
 * shared Message helper turns an empty body into an Invalid line that names the recipient.
 */
#include "tools/chat/TypedLine.h"

#include "tools/chat/ChatProtocol.h"

namespace {

TTypedLine Message(std::string_view recipient, std::string_view body) {
  TTypedLine typed;
  if (body.empty()) {
    typed.Kind = TTypedLine::TKind::Invalid;
    typed.Problem = "nothing to send to " + std::string(recipient);
    return typed;
  }
  typed.Kind = TTypedLine::TKind::Message;
  typed.Recipient = std::string(recipient);
  typed.Body = std::string(body);
  return typed;
}

TTypedLine Command(std::string_view text) {
  TTypedLine typed;
  typed.Kind = TTypedLine::TKind::Command;
  const std::size_t space = text.find(' ');
  typed.Command = std::string(text.substr(0, space));
  if (space != std::string_view::npos) {
    std::string_view argument = text.substr(space + 1);
    const std::size_t first = argument.find_first_not_of(' ');
    // Leading spaces are dropped. An argument made only of spaces becomes empty, and
    // find_last_not_of then gives npos, which plus one wraps to 0.
    argument = first == std::string_view::npos ? std::string_view() : argument.substr(first);
    // "/nick   bob  " therefore gives Command "nick" and Argument "bob".
    argument = argument.substr(0, argument.find_last_not_of(' ') + 1);
    typed.Argument = std::string(argument);
  }
  return typed;
}

}  // namespace

TTypedLine ParseTypedLine(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return {};
  // This is checked before the single slash: "//hi" drops one slash and sends "/hi".
  if (line.substr(0, 2) == "//") return Message(kEverybody, line.substr(1));
  if (line.front() == '/') return Command(line.substr(1));
  if (line.front() == '@') {
    const std::size_t space = line.find(' ');
    // "@bob hi" gives nick "bob" and body "hi"; "@bob" alone gives an empty body, which Message
    // reports as nothing to send.
    const std::string_view nick = line.substr(1, space == std::string_view::npos ? line.npos : space - 1);
    if (nick.empty()) {
      TTypedLine typed;
      typed.Kind = TTypedLine::TKind::Invalid;
      typed.Problem = "@ needs a nickname, as in: @bob hello";
      return typed;
    }
    return Message(nick, space == std::string_view::npos ? std::string_view() : line.substr(space + 1));
  }
  if (line == kEverybody) return Message(kEverybody, {});
  if (line.substr(0, 2) == "* ") return Message(kEverybody, line.substr(2));
  return Message(kEverybody, line);
}
