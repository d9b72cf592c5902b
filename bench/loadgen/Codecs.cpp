/*
 * Builds the outgoing bytes of each wire protocol by appending to a caller-owned string, so one
 * buffer can collect a subscription or many publishes before a single write. Frames for this relay
 * and the bare forwarder are NUL-separated fields behind a decimal length; Redis uses RESP arrays
 * of bulk strings and NATS its text commands. A protocol with nothing to send for a step appends
 * nothing.
 */
#include "Codecs.h"

namespace {

void AppendFrame(std::string& out, std::initializer_list<std::string_view> fields) {
  // The length counts the NUL separators between fields, not the one after the number: {"FORWARD",
  // "SYNC"} gives 7 + 4 + 1 = 12 and "12\0FORWARD\0SYNC".
  std::size_t length = fields.size() - 1;
  for (const auto field : fields) length += field.size();
  out += std::to_string(length);
  out.push_back('\0');
  bool first = true;
  for (const auto field : fields) {
    if (!first) out.push_back('\0');
    out += field;
    first = false;
  }
}

// "hi" becomes "$2\r\nhi\r\n".
void AppendBulk(std::string& out, std::string_view text) {
  out.push_back('$');
  out += std::to_string(text.size());
  out += "\r\n";
  out += text;
  out += "\r\n";
}

constexpr std::string_view kNatsConnect =
    "CONNECT {\"verbose\":false,\"pedantic\":false,\"echo\":false}\r\n";

}  // namespace

bool ParseProtocol(std::string_view text, TProtocol& protocol) {
  // Names are matched through ProtocolName, so each name is spelled once.
  for (const TProtocol each : {TProtocol::Tarvik, TProtocol::Bare, TProtocol::Redis, TProtocol::Nats}) {
    if (text == ProtocolName(each)) {
      protocol = each;
      return true;
    }
  }
  return false;
}

const char* ProtocolName(TProtocol protocol) {
  switch (protocol) {
    case TProtocol::Tarvik: return "tarvik";
    case TProtocol::Bare: return "bare";
    case TProtocol::Redis: return "redis";
    case TProtocol::Nats: return "nats";
  }
  return "?";
}

void AppendSubscribe(TProtocol protocol, std::string& out, std::string_view name,
                     std::string_view topic) {
  switch (protocol) {
    case TProtocol::Tarvik:
      // Any command but FORWARD only sets the nickname; the message to
      // itself then proves the name is known.
      AppendFrame(out, {name, "HELLO", "", ""});
      AppendFrame(out, {name, "FORWARD", name, kSyncBody});
      break;
    case TProtocol::Bare:
      break;  // the forwarder copies to everybody; the sender's SYNC proves it
    case TProtocol::Redis:
      out += "*2\r\n";
      AppendBulk(out, "SUBSCRIBE");
      AppendBulk(out, topic);
      break;
    case TProtocol::Nats:
      // echo is false, so the server does not return a connection's own publishes; the trailing
      // PING draws a PONG, which ParseInbound reports as Ready.
      out += kNatsConnect;
      out += "SUB ";
      out += topic;
      out += " 1\r\nPING\r\n";
      break;
  }
}

void AppendSenderHello(TProtocol protocol, std::string& out) {
  // Only NATS senders greet, with CONNECT and a PING whose PONG marks them ready.
  if (protocol == TProtocol::Nats) {
    out += kNatsConnect;
    out += "PING\r\n";
  }
}

void AppendPublish(TProtocol protocol, std::string& out, std::string_view sender,
                   std::string_view target, std::string_view body) {
  switch (protocol) {
    case TProtocol::Tarvik:
      AppendFrame(out, {sender, "FORWARD", target, body});
      break;
    case TProtocol::Bare:
      AppendFrame(out, {"FORWARD", body});
      break;
    case TProtocol::Redis:
      out += "*3\r\n";
      AppendBulk(out, "PUBLISH");
      AppendBulk(out, target);
      AppendBulk(out, body);
      break;
    case TProtocol::Nats:
      out += "PUB ";
      out += target;
      out.push_back(' ');
      out += std::to_string(body.size());
      out += "\r\n";
      out += body;
      out += "\r\n";
      break;
  }
}

void AppendPong(TProtocol protocol, std::string& out) {
  if (protocol == TProtocol::Nats) out += "PONG\r\n";
}
