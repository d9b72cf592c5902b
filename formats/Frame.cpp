#include "formats/Frame.h"

#include <cstring>

#include "formats/Number.h"

std::string_view CutToken(std::string_view& text, char separator) {
  const std::size_t at = text.find(separator);
  if (at == std::string_view::npos) {
    const std::string_view field = text;
    text = {};
    return field;
  }
  const std::string_view field = text.substr(0, at);
  text.remove_prefix(at + 1);
  return field;
}

TExtractResult ExtractFrame(std::string_view& buffer, TFrame& frame, std::size_t maxFrameBytes) {
  const void* nul = std::memchr(buffer.data(), '\0', buffer.size());
  if (nul == nullptr) {
    // Only digits so far; a prefix longer than any allowed frame is hostile.
    return buffer.size() > maxFrameBytes ? TExtractResult::Oversized
                                         : TExtractResult::MoreBytesNeeded;
  }
  const auto prefixLength = static_cast<std::size_t>(static_cast<const char*>(nul) - buffer.data());
  // Judged as if the prefix had come without its NUL yet, so that the outcome
  // does not depend on where the reads cut the stream.
  if (prefixLength > maxFrameBytes) return TExtractResult::Oversized;
  const std::int32_t length = ParseInt32(buffer.substr(0, prefixLength)).value_or(0);
  if (length <= 0) {
    buffer = {};
    return TExtractResult::Discarded;
  }
  const auto payloadLength = static_cast<std::uint64_t>(length);
  if (payloadLength > maxFrameBytes) return TExtractResult::Oversized;

  // 64-bit sum: a prefix near 2^31 can never wrap around.
  const std::uint64_t wholeLength = prefixLength + 1 + payloadLength;
  if (buffer.size() < wholeLength) return TExtractResult::MoreBytesNeeded;

  frame.Whole = buffer.substr(0, static_cast<std::size_t>(wholeLength));
  frame.Payload = frame.Whole.substr(prefixLength + 1);
  buffer.remove_prefix(static_cast<std::size_t>(wholeLength));
  return TExtractResult::Frame;
}

std::string MakeFrame(std::string_view payload) {
  std::string frame = std::to_string(payload.size());
  frame.reserve(frame.size() + 1 + payload.size());
  frame.push_back('\0');
  frame.append(payload);
  return frame;
}

void TFrameBuffer::KeepRest(std::string_view rest, bool restIsPending) {
  if (rest.empty()) {
    Clear();  // an idle connection holds no buffer memory
  } else if (restIsPending) {
    Pending.erase(0, Pending.size() - rest.size());
  } else {
    Pending.assign(rest);
  }
}
