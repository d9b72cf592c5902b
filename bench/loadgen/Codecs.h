#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// The wire forms of the servers under test: this relay's frames, the bare
// forwarder (delivery frames copied as they are), Redis RESP pub/sub and the
// NATS text protocol. Each offers the same four things: subscribe a receiver,
// greet as a sender, publish one body, and cut bodies out of the input.
enum class TProtocol { Tarvik, Bare, Redis, Nats };

bool ParseProtocol(std::string_view text, TProtocol& protocol);
const char* ProtocolName(TProtocol protocol);

// A body shorter than a measurement header: sent only to learn that a
// receiver is registered.
inline constexpr std::string_view kSyncBody = "SYNC";

// Bytes a receiver sends to be reachable as `name` / on `topic`.
void AppendSubscribe(TProtocol protocol, std::string& out, std::string_view name,
                     std::string_view topic);
// Bytes a sender sends once connected (may be none).
void AppendSenderHello(TProtocol protocol, std::string& out);
// One message for `target` (a receiver's name, "*", or a topic).
void AppendPublish(TProtocol protocol, std::string& out, std::string_view sender,
                   std::string_view target, std::string_view body);
// The answer to a server's keep-alive ping.
void AppendPong(TProtocol protocol, std::string& out);

enum class TControl { Ready, Ping, Error };

// Cuts whole messages off the front of `input`, calling handler.OnBody(body)
// for each delivered body and handler.OnControl(kind) for protocol events;
// returns the bytes consumed (a partial message is left for the next read).
template <class Handler>
std::size_t ParseInbound(TProtocol protocol, std::string_view input, Handler& handler);

// ---- parsers, inline: they run once per delivered message ----

namespace codec_detail {

// Decimal digits of `text` starting at `at` up to `stop`; -1 when not digits.
inline std::int64_t Digits(const char* from, const char* to) {
  if (from == to) return -1;
  std::int64_t value = 0;
  for (const char* p = from; p != to; ++p) {
    if (*p < '0' || *p > '9') return -1;
    value = value * 10 + (*p - '0');
    if (value > (1ll << 40)) return -1;
  }
  return value;
}

inline const char* FindCrlf(const char* from, const char* end) {
  while (from < end) {
    const void* cr = std::memchr(from, '\r', static_cast<std::size_t>(end - from));
    if (cr == nullptr) return nullptr;
    const char* at = static_cast<const char*>(cr);
    if (at + 1 >= end) return nullptr;
    if (at[1] == '\n') return at;
    from = at + 1;
  }
  return nullptr;
}

// "len\0FORWARD\0body" frames.
template <class Handler>
std::size_t ParseFrames(std::string_view input, Handler& handler) {
  const char* const begin = input.data();
  const char* const end = begin + input.size();
  const char* at = begin;
  while (at < end) {
    const std::size_t probe = std::min<std::size_t>(static_cast<std::size_t>(end - at), 12);
    const void* nul = std::memchr(at, '\0', probe);
    if (nul == nullptr) {
      if (probe == 12) handler.OnControl(TControl::Error);
      break;
    }
    const char* digitsEnd = static_cast<const char*>(nul);
    const std::int64_t length = Digits(at, digitsEnd);
    if (length <= 0) {
      handler.OnControl(TControl::Error);
      return input.size();
    }
    const char* payload = digitsEnd + 1;
    if (end - payload < length) break;
    constexpr std::string_view kDelivery("FORWARD\0", 8);
    if (length >= 8 && std::memcmp(payload, kDelivery.data(), 8) == 0) {
      handler.OnBody(std::string_view(payload + 8, static_cast<std::size_t>(length - 8)));
    }
    at = payload + length;
  }
  return static_cast<std::size_t>(at - begin);
}

// One RESP bulk string or integer at `at`; false when incomplete.
inline bool RespItem(const char*& at, const char* end, std::string_view& item) {
  if (at >= end) return false;
  const char* line = FindCrlf(at, end);
  if (line == nullptr) return false;
  if (*at != '$') {
    item = std::string_view(at + 1, static_cast<std::size_t>(line - at - 1));
    at = line + 2;
    return true;
  }
  const std::int64_t length = Digits(at + 1, line);
  const char* data = line + 2;
  if (length < 0 || end - data < length + 2) return false;
  item = std::string_view(data, static_cast<std::size_t>(length));
  at = data + length + 2;
  return true;
}

template <class Handler>
std::size_t ParseResp(std::string_view input, Handler& handler) {
  const char* const begin = input.data();
  const char* const end = begin + input.size();
  const char* at = begin;
  while (at < end) {
    const char* line = FindCrlf(at, end);
    if (line == nullptr) break;
    if (*at != '*') {  // a reply to PUBLISH (":n"), or an error
      if (*at == '-') handler.OnControl(TControl::Error);
      at = line + 2;
      continue;
    }
    const std::int64_t count = Digits(at + 1, line);
    const char* cursor = line + 2;
    std::string_view kind, channel, value;
    if (count != 3 || !RespItem(cursor, end, kind) || !RespItem(cursor, end, channel) ||
        !RespItem(cursor, end, value)) {
      if (count != 3) handler.OnControl(TControl::Error);
      break;
    }
    if (kind == "message") {
      handler.OnBody(value);
    } else if (kind == "subscribe") {
      handler.OnControl(TControl::Ready);
    }
    at = cursor;
  }
  return static_cast<std::size_t>(at - begin);
}

template <class Handler>
std::size_t ParseNats(std::string_view input, Handler& handler) {
  const char* const begin = input.data();
  const char* const end = begin + input.size();
  const char* at = begin;
  while (at < end) {
    const char* line = FindCrlf(at, end);
    if (line == nullptr) break;
    const std::string_view head(at, static_cast<std::size_t>(line - at));
    if (head.starts_with("MSG ")) {
      const std::size_t space = head.rfind(' ');
      const std::int64_t length = Digits(head.data() + space + 1, head.data() + head.size());
      const char* data = line + 2;
      if (length < 0) {
        handler.OnControl(TControl::Error);
        return input.size();
      }
      if (end - data < length + 2) break;
      handler.OnBody(std::string_view(data, static_cast<std::size_t>(length)));
      at = data + length + 2;
      continue;
    }
    if (head == "PING") handler.OnControl(TControl::Ping);
    else if (head == "PONG") handler.OnControl(TControl::Ready);
    else if (head.starts_with("-ERR")) handler.OnControl(TControl::Error);
    at = line + 2;
  }
  return static_cast<std::size_t>(at - begin);
}

}  // namespace codec_detail

template <class Handler>
std::size_t ParseInbound(TProtocol protocol, std::string_view input, Handler& handler) {
  switch (protocol) {
    case TProtocol::Tarvik:
    case TProtocol::Bare:
      return codec_detail::ParseFrames(input, handler);
    case TProtocol::Redis:
      return codec_detail::ParseResp(input, handler);
    case TProtocol::Nats:
      return codec_detail::ParseNats(input, handler);
  }
  return input.size();
}
