#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Every connection speaks length-prefixed frames: ASCII decimal length, one
// NUL byte, then exactly that many payload bytes. Fields inside a payload are
// NUL-separated; NUL is an ordinary byte everywhere else.

// A text that many send queues share without copying.
using TSharedText = std::shared_ptr<const std::string>;
inline TSharedText ShareText(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

// Cuts the field before the first `separator` off the front of `text`.
// Without a separator the whole text is the field and `text` becomes empty.
std::string_view CutToken(std::string_view& text, char separator = '\0');

enum class TExtractResult {
  Frame,            // a whole frame was taken off the buffer
  MoreBytesNeeded,  // the buffer is left as it was
  Discarded,        // bad length prefix: the whole buffer was emptied
  Oversized,        // the declared length, or the pending bytes, exceed the limit
};

struct TFrame {
  std::string_view Whole;    // length digits, NUL and payload
  std::string_view Payload;
};

// The largest frame a connection may declare unless the settings say otherwise.
inline constexpr std::size_t kDefaultMaxFrameBytes = 16u * 1024 * 1024;

// One step of the read loop over `buffer`, a view that is advanced past the
// frame taken (or emptied on a discard). Views in `frame` point into the
// storage behind `buffer`.
TExtractResult ExtractFrame(std::string_view& buffer, TFrame& frame,
                            std::size_t maxFrameBytes = kDefaultMaxFrameBytes);

// The payload's length in decimal, one NUL byte, the payload.
std::string MakeFrame(std::string_view payload);

// The receive buffer of one connection record: only the bytes that do not yet
// form a whole frame are ever stored here. Frames that arrive whole in one
// read are handled straight from the read buffer, and a run of frames costs
// one pass over the bytes (no erase per frame).
class TFrameBuffer {
 public:
  enum class TFeedResult { Done, Stopped, Oversized };

  // Runs the read loop over `received`: `onFrame(const TFrame&)` is called for
  // each whole frame in order and returns false when the record that owns this
  // buffer may be gone (the buffer must then not be touched again).
  template <class FrameHandler>
  TFeedResult Feed(std::string_view received, std::size_t maxFrameBytes, FrameHandler&& onFrame);

  void Clear() { std::string().swap(Pending); }
  bool Empty() const { return Pending.empty(); }
  std::size_t Size() const { return Pending.size(); }
  std::string_view View() const { return Pending; }

 private:
  void KeepRest(std::string_view rest, bool restIsPending);
  std::string Pending;
};

template <class FrameHandler>
TFrameBuffer::TFeedResult TFrameBuffer::Feed(std::string_view received, std::size_t maxFrameBytes,
                                             FrameHandler&& onFrame) {
  const bool fromPending = !Pending.empty();
  if (fromPending) Pending.append(received);
  std::string_view rest = fromPending ? std::string_view(Pending) : received;

  while (!rest.empty()) {
    TFrame frame;
    const TExtractResult result = ExtractFrame(rest, frame, maxFrameBytes);
    if (result == TExtractResult::Oversized) return TFeedResult::Oversized;
    if (result != TExtractResult::Frame) break;
    if (!onFrame(frame)) return TFeedResult::Stopped;
  }
  KeepRest(rest, fromPending);
  return TFeedResult::Done;
}
