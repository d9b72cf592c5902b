/*
 * Builds client frames as NUL-separated fields wrapped by MakeFrame, picks the body out of
 * delivery payloads, and escapes bodies for printing on one line.
 */
#include "tools/chat/ChatProtocol.h"

#include "formats/Envelope.h"
#include "formats/Frame.h"

std::string MakeClientFrame(std::string_view sender, std::string_view command,
                            std::string_view recipient, std::string_view body) {
  std::string payload;
  // The 3 is for the three NUL separators; the body is last and gets none.
  payload.reserve(sender.size() + command.size() + recipient.size() + body.size() + 3);
  payload.append(sender).push_back('\0');
  payload.append(command).push_back('\0');
  payload.append(recipient).push_back('\0');
  payload.append(body);
  return MakeFrame(payload);
}

std::string MakeRegisterFrame(std::string_view nick) {
  return MakeClientFrame(nick, kRegisterCommand, {}, {});
}

std::string MakeMessageFrame(std::string_view nick, std::string_view recipient, std::string_view body) {
  return MakeClientFrame(nick, kForwardCommand, recipient, body);
}

std::optional<std::string_view> DeliveryBody(std::string_view payload) {
  if (CutToken(payload) != kForwardCommand) return std::nullopt;
  return payload;
}

std::string EscapeBody(std::string_view body) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(body.size());
  for (const char byte : body) {
    const auto value = static_cast<unsigned char>(byte);
    switch (byte) {
      case '\\': escaped += "\\\\"; continue;
      case '\0': escaped += "\\0"; continue;
      case '\t': escaped += "\\t"; continue;
      case '\r': escaped += "\\r"; continue;
      case '\n': escaped += "\\n"; continue;
      default: break;
    }
    // Byte 0x1b gives "\x1b": high nibble 1, low nibble 11 picks 'b'. Bytes 0x80 and above are not
    // below 0x20 as unsigned values, so they pass through.
    if (value < 0x20 || value == 0x7f) {
      escaped += "\\x";
      escaped += kHex[value >> 4];
      escaped += kHex[value & 0xf];
    } else {
      escaped += byte;
    }
  }
  return escaped;
}
