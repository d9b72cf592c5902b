// The frame reader must not care how TCP cuts the stream: the same bytes fed
// in any chunking give the same frames as one pass over the whole stream, and
// a connection's pending bytes stay within its frame limit.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/Frame.h"

namespace {

enum class TEnd { Clean, Discarded, Oversized };

struct TRun {
  std::vector<std::string> Frames;
  TEnd End = TEnd::Clean;
  std::string Rest;  // bytes left waiting for more, after a clean end
};

void Require(bool condition) {
  if (!condition) std::abort();
}

// The reference: ExtractFrame over the whole stream at once.
TRun ReadAtOnce(std::string_view stream, std::size_t maxFrameBytes) {
  TRun run;
  while (!stream.empty()) {
    TFrame frame;
    const TExtractResult result = ExtractFrame(stream, frame, maxFrameBytes);
    if (result == TExtractResult::Frame) {
      Require(frame.Payload.size() <= maxFrameBytes);
      Require(frame.Whole.size() > frame.Payload.size());
      run.Frames.emplace_back(frame.Whole);
      continue;
    }
    if (result == TExtractResult::Discarded) {
      Require(stream.empty());
      run.End = TEnd::Discarded;
    } else if (result == TExtractResult::Oversized) {
      run.End = TEnd::Oversized;
    }
    break;
  }
  if (run.End == TEnd::Clean) run.Rest = stream;
  return run;
}

// The connection's way: TFrameBuffer::Feed over chunks of the given sizes.
TRun ReadInChunks(std::string_view stream, std::size_t maxFrameBytes,
                  FuzzedDataProvider& chunking) {
  TRun run;
  TFrameBuffer buffer;
  while (!stream.empty()) {
    const std::size_t size =
        std::min(stream.size(), chunking.ConsumeIntegralInRange<std::size_t>(1, 64));
    const auto result = buffer.Feed(stream.substr(0, size), maxFrameBytes,
                                    [&](const TFrame& frame) {
                                      run.Frames.emplace_back(frame.Whole);
                                      return true;
                                    });
    stream.remove_prefix(size);
    if (result == TFrameBuffer::TFeedResult::Oversized) {
      run.End = TEnd::Oversized;
      return run;
    }
    // What stays pending is never a whole frame, and never beyond a length
    // prefix plus one frame of the limit.
    std::string_view pending = buffer.View();
    TFrame frame;
    Require(pending.empty() ||
            ExtractFrame(pending, frame, maxFrameBytes) == TExtractResult::MoreBytesNeeded);
    Require(buffer.Size() <= 2 * maxFrameBytes + 1);
  }
  run.Rest = buffer.View();
  return run;
}

bool StartsWith(const std::vector<std::string>& all, const std::vector<std::string>& head) {
  return all.size() >= head.size() && std::equal(head.begin(), head.end(), all.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::size_t maxFrameBytes = input.ConsumeIntegralInRange<std::size_t>(1, 300);
  const std::string stream = input.ConsumeRandomLengthString(4096);
  // What is left of the input decides where the stream is cut.
  const TRun atOnce = ReadAtOnce(stream, maxFrameBytes);
  const TRun chunked = ReadInChunks(stream, maxFrameBytes, input);

  switch (atOnce.End) {
    case TEnd::Clean:
      Require(chunked.End == TEnd::Clean);
      Require(chunked.Frames == atOnce.Frames);
      Require(chunked.Rest == atOnce.Rest);
      break;
    case TEnd::Oversized:
      Require(chunked.End == TEnd::Oversized);
      Require(chunked.Frames == atOnce.Frames);
      break;
    case TEnd::Discarded:
      // A discard empties whatever the buffer held then, which depends on
      // the chunking; everything before the bad prefix must agree.
      Require(StartsWith(chunked.Frames, atOnce.Frames));
      break;
  }
  return 0;
}
