/*
 * Tests the length-prefixed framing layer, where each frame is a length, a '|' and then exactly
 * that many payload bytes. CutToken splits one '|'-separated field off a view, and MakeFrame
 * builds a frame. ExtractFrame takes at most one frame off the front of a view and reports why it
 * stopped. TFrameBuffer keeps the unfinished tail between reads and calls a handler for each whole
 * frame. The fixture's Buffer and Payloads persist across Feed calls within one test, so a frame
 * can span several reads.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "formats/Frame.h"
#include "unit/Bytes.h"

// Found by GoogleTest through the enum's own (global) namespace.
std::ostream& operator<<(std::ostream& out, TExtractResult result) {
  // Gives GoogleTest a name for each result, so a failed EXPECT_EQ prints the result's name and
  // not its raw value.
  switch (result) {
    case TExtractResult::Frame:
      return out << "Frame";
    case TExtractResult::MoreBytesNeeded:
      return out << "MoreBytesNeeded";
    case TExtractResult::Discarded:
      return out << "Discarded";
    case TExtractResult::Oversized:
      return out << "Oversized";
  }
  // Reached only by a value that matches none of the four cases, such as one cast from an integer.
  return out << "?";
}

namespace {

// The largest size_t, so no declared length can exceed it; rows use it to show a valid length
// whose bytes have not yet arrived.
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

// ---------------------------------------------------------------- CutToken

TEST(CutTokenTest, CutsTheFirstFieldOffTheFront) {
  struct TCase {
    std::string_view Text, Field, Rest;
  };
  // Only the first '|' is consumed: "||" gives an empty field and leaves "|". With no '|' at all,
  // the whole text is the field and nothing is left.
  const TCase cases[] = {
      {"alice|FORWARD", "alice", "FORWARD"},
      {"|bob", "", "bob"},
      {"bob|", "bob", ""},
      {"||", "", "|"},
      {"whole text", "whole text", ""},
      {"", "", ""},
  };
  for (const TCase& c : cases) {
    const std::string bytes = Bytes(c.Text);
    std::string_view text = bytes;
    EXPECT_EQ(CutToken(text), Bytes(c.Field)) << c.Text;
    EXPECT_EQ(text, Bytes(c.Rest)) << c.Text;
  }
}

TEST(CutTokenTest, ReadsAClientFrameWithMissingFieldsAsEmpty) {
  struct TCase {
    std::string_view WholeFrame;
    std::vector<std::string_view> Fields;  // prefix, sender, command, recipient, body
  };
  const TCase cases[] = {
      {"20|alice|FORWARD|bob|hi", {"20", "alice", "FORWARD", "bob", "hi"}},
      {"20|alice|FORWARD|*|h|i|", {"20", "alice", "FORWARD", "*", "h|i|"}},
      {"5|alice", {"5", "alice", "", "", ""}},
      {"11|alice|LOGIN", {"11", "alice", "LOGIN", "", ""}},
  };
  for (const TCase& c : cases) {
    const std::string bytes = Bytes(c.WholeFrame);
    std::string_view text = bytes;
    std::vector<std::string> fields;
    // Four cuts take prefix, sender, command and recipient in turn. On "5|alice", the cuts past
    // the end yield empty fields from an already empty view.
    for (int i = 0; i < 4; ++i) fields.emplace_back(CutToken(text));
    // The body is not cut, so it keeps its own bars, as in "h|i|".
    fields.emplace_back(text);  // the body is all that is left
    for (std::size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ(fields[i], Bytes(c.Fields[i])) << c.WholeFrame << " field " << i;
    }
  }
}

// ---------------------------------------------------------------- ExtractFrame

struct TExtractCase {
  std::string_view Buffer;
  std::size_t MaxFrameBytes;
  TExtractResult Result;
  std::string_view Payload;  // only for Frame
  // What stays in the view after the call; for MoreBytesNeeded and Oversized it is the untouched
  // input.
  std::string_view Rest;
};

// Short aliases keep each table row on one line.
constexpr auto kFrame = TExtractResult::Frame;
constexpr auto kMore = TExtractResult::MoreBytesNeeded;
constexpr auto kDiscarded = TExtractResult::Discarded;
constexpr auto kOversized = TExtractResult::Oversized;
constexpr std::size_t kDefault = kDefaultMaxFrameBytes;

// The declared length alone decides where the payload ends. "7|a|b||c|2|ok" takes "a|b||c|"
// whatever bars it holds, and "0XA" means ten bytes.
TEST(ExtractFrameTest, TakesOneStepOverTheBuffer) {
  // The value 2147483647 is MoreBytesNeeded without a limit but Oversized under kDefault, and
  // 2147483648 is Discarded, so lengths past the int32 range are bad, not big. With limit 6,
  // "123456" may still end while "1234567" cannot. "0000005" is Oversized though it means 5,
  // because the limit counts prefix characters too.
  const TExtractCase cases[] = {
      // Whole frames, alone or followed by more.
      {"5|hello", kDefault, kFrame, "hello", ""},
      {"5|hello3|abc", kDefault, kFrame, "hello", "3|abc"},
      {"7|a|b||c|2|ok", kDefault, kFrame, "a|b||c|", "2|ok"},
      {"1||", kDefault, kFrame, "|", ""},
      // Prefix forms that writers never make but readers accept.
      {" \t5|hello", kDefault, kFrame, "hello", ""},
      {"+5|hello", kDefault, kFrame, "hello", ""},
      {"05|hello", kDefault, kFrame, "hello", ""},
      {"$5|hello", kDefault, kFrame, "hello", ""},
      {"0x5|hello", kDefault, kFrame, "hello", ""},
      {"0XA|0123456789", kDefault, kFrame, "0123456789", ""},
      // Incomplete: the buffer stays as it is.
      {"", kDefault, kMore, "", ""},
      {"12", kDefault, kMore, "", "12"},
      {"5|", kDefault, kMore, "", "5|"},
      {"5|hell", kDefault, kMore, "", "5|hell"},
      {"2147483647|abc", kNoLimit, kMore, "", "2147483647|abc"},
      {"$7FFFFFFF|abc", kNoLimit, kMore, "", "$7FFFFFFF|abc"},
      // Bad prefixes empty the whole buffer, later whole frames included.
      {"0|5|hello", kDefault, kDiscarded, "", ""},
      {"|5|hello", kDefault, kDiscarded, "", ""},
      {"1a|x5|hello", kDefault, kDiscarded, "", ""},
      {"-3|abc5|hello", kDefault, kDiscarded, "", ""},
      {"-0|5|hello", kDefault, kDiscarded, "", ""},
      {"2147483648|5|hello", kDefault, kDiscarded, "", ""},
      {"99999999999999999999|5|hello", kDefault, kDiscarded, "", ""},
      {"$FFFFFFFF|5|hello", kDefault, kDiscarded, "", ""},
      {"5 |hello", kDefault, kDiscarded, "", ""},
      {"hello|5|hello", kDefault, kDiscarded, "", ""},
      {"$|5|hello", kDefault, kDiscarded, "", ""},
      // The limit: a declared length or a prefix without end beyond it.
      {"6|abcdef", 6, kFrame, "abcdef", ""},
      {"7|abcdefg", 6, kOversized, "", "7|abcdefg"},
      {"2147483647|abc", kDefault, kOversized, "", "2147483647|abc"},
      {"123456", 6, kMore, "", "123456"},
      {"1234567", 6, kOversized, "", "1234567"},
      {"0000005|hello", 6, kOversized, "", "0000005|hello"},
  };
  for (const TExtractCase& c : cases) {
    // Labels every expectation in this iteration with the buffer and limit, since one case checks
    // several things.
    SCOPED_TRACE(::testing::Message() << "buffer \"" << c.Buffer << "\" limit " << c.MaxFrameBytes);
    const std::string bytes = Bytes(c.Buffer);
    std::string_view buffer = bytes;
    TFrame frame;
    EXPECT_EQ(ExtractFrame(buffer, frame, c.MaxFrameBytes), c.Result);
    EXPECT_EQ(Printable(buffer), c.Rest);
    if (c.Result == kFrame) {
      EXPECT_EQ(Printable(frame.Payload), c.Payload);
      // The whole frame is exactly the bytes taken off the front.
      EXPECT_EQ(frame.Whole.data(), bytes.data());
      // Whole covers exactly the bytes that were removed from the view.
      EXPECT_EQ(frame.Whole.size(), bytes.size() - buffer.size());
      // The payload is the tail of the whole frame; both end at the same byte.
      EXPECT_EQ(frame.Whole.data() + frame.Whole.size(),
                frame.Payload.data() + frame.Payload.size());
    }
  }
}

TEST(MakeFrameTest, PrefixesThePayloadLength) {
  EXPECT_EQ(Printable(MakeFrame("")), "0|");
  // The prefix 20 is the payload's byte count: 5 + 1 + 7 + 1 + 3 + 1 + 2.
  EXPECT_EQ(Printable(MakeFrame(Bytes("alice|FORWARD|bob|hi"))), "20|alice|FORWARD|bob|hi");

  // A large payload full of NULs comes back whole through the reader.
  std::string payload(100000, '\0');
  // Every seventh byte gets the low bits of its index, wrapping past 255; the rest stay NUL. This
  // makes misplaced or truncated bytes show up.
  for (std::size_t i = 0; i < payload.size(); i += 7) payload[i] = static_cast<char>(i);
  const std::string whole = MakeFrame(payload);
  std::string_view buffer = whole;
  TFrame frame;
  // ASSERT stops the test here, so the payload checks never run on a failed extract. The
  // two-argument call must accept a 100000-byte payload.
  ASSERT_EQ(ExtractFrame(buffer, frame), kFrame);
  EXPECT_EQ(frame.Payload, payload);
  EXPECT_TRUE(buffer.empty());
}

// ---------------------------------------------------------------- TFrameBuffer

// Feeds reads to one buffer and records the payloads handed out.
class FrameBufferTest : public ::testing::Test {
 protected:
  // The read is copied into a local that dies when Feed returns, so any tail the buffer keeps must
  // be its own copy.
  TFrameBuffer::TFeedResult Feed(std::string_view read, std::size_t limit = kDefault) {
    const std::string bytes = Bytes(read);
    return Buffer.Feed(bytes, limit, [this](const TFrame& frame) {
      Payloads.push_back(Printable(frame.Payload));
      // Stops only when the count equals StopAfter; after a push the count is at least 1, so 0
      // never matches.
      return Payloads.size() != StopAfter;
    });
  }

  TFrameBuffer Buffer;
  std::vector<std::string> Payloads;
  std::size_t StopAfter = 0;  // 0: never stop
};

using TFeed = TFrameBuffer::TFeedResult;

TEST_F(FrameBufferTest, HandlesEveryWholeFrameOfOneReadInOrderAndKeepsTheTail) {
  // The three whole frames are handed out in order. "0x2" is a hex prefix, and the unfinished "1|"
  // stays buffered.
  EXPECT_EQ(Feed("5|hello3|abc0x2|ok1|"), TFeed::Done);
  EXPECT_EQ(Payloads, (std::vector<std::string>{"hello", "abc", "ok"}));
  EXPECT_EQ(Printable(Buffer.View()), "1|");

  // "x" completes the kept "1|", and the rest of this read becomes the new tail.
  EXPECT_EQ(Feed("x2|y"), TFeed::Done);
  EXPECT_EQ(Payloads.back(), "x");
  EXPECT_EQ(Printable(Buffer.View()), "2|y");
}

TEST_F(FrameBufferTest, HandlesWholeFramesStraightFromTheReadBytes) {
  const std::string read = Bytes("5|hello3|abc");
  std::vector<const char*> starts;
  Buffer.Feed(read, kDefault, [&](const TFrame& frame) {
    starts.push_back(frame.Whole.data());
    return true;
  });
  // The second frame starts 7 bytes in, right after "5|hello". Frames complete within the read
  // point into the read itself, not into a buffered copy.
  EXPECT_EQ(starts, (std::vector<const char*>{read.data(), read.data() + 7}));
  EXPECT_TRUE(Buffer.Empty());
}

TEST_F(FrameBufferTest, HandlesASplitFrameWhenItsLastByteArrives) {
  const std::string stream = "11|hello|world3|abc";
  std::vector<std::size_t> handledAfterByte;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    const std::size_t before = Payloads.size();
    ASSERT_EQ(Feed(stream.substr(i, 1)), TFeed::Done);
    if (Payloads.size() != before) handledAfterByte.push_back(i);
  }
  EXPECT_EQ(Payloads, (std::vector<std::string>{"hello|world", "abc"}));
  // "11|hello|world" is 14 bytes, so its last byte has index 13; "3|abc" then spans indices 14 to
  // 18.
  EXPECT_EQ(handledAfterByte, (std::vector<std::size_t>{13, 18}));
  EXPECT_TRUE(Buffer.Empty());
}

TEST_F(FrameBufferTest, ReadCompletingATailAlsoHandlesTheFramesBehindIt) {
  Feed("5|he");
  // Finishing the "5|he" tail does not end the call; the frames after it in the same read are
  // handled too.
  EXPECT_EQ(Feed("llo3|abc2|o"), TFeed::Done);
  EXPECT_EQ(Payloads, (std::vector<std::string>{"hello", "abc"}));
  EXPECT_EQ(Printable(Buffer.View()), "2|o");
  Feed("k");
  EXPECT_EQ(Payloads.back(), "ok");
  EXPECT_TRUE(Buffer.Empty());
}

TEST_F(FrameBufferTest, BadPrefixDropsEverythingAndTheNextReadStartsAFrame) {
  Feed("3|ab");
  // The bad prefix "1a" drops the rest of the read, including the whole "5|hello". The call still
  // reports Done.
  EXPECT_EQ(Feed("c1a|junk5|hello2|o"), TFeed::Done);
  EXPECT_EQ(Payloads, (std::vector<std::string>{"abc"}));
  EXPECT_TRUE(Buffer.Empty());

  // A zero length is a bad prefix too, so "2|ok" is lost with it.
  EXPECT_EQ(Feed("0|2|ok"), TFeed::Done);
  EXPECT_TRUE(Buffer.Empty());
  EXPECT_EQ(Feed("2|ok"), TFeed::Done);
  EXPECT_EQ(Payloads.back(), "ok");
}

TEST_F(FrameBufferTest, StopFromTheHandlerEndsTheLoop) {
  StopAfter = 2;
  // The handler returns false after "b", so "1|c" is never handed out.
  EXPECT_EQ(Feed("1|a1|b1|c"), TFeed::Stopped);
  EXPECT_EQ(Payloads, (std::vector<std::string>{"a", "b"}));
}

TEST_F(FrameBufferTest, ReportsOversizedDeclarationsAndEndlessPrefixes) {
  // "a" is handled first; then "9|" declares 9 bytes against a limit of 8.
  EXPECT_EQ(Feed("1|a9|", 8), TFeed::Oversized);
  EXPECT_EQ(Payloads, (std::vector<std::string>{"a"}));

  TFrameBuffer digits;
  const auto never = [](const TFrame&) { return true; };
  EXPECT_EQ(digits.Feed("1234", 8, never), TFeed::Done);
  EXPECT_EQ(digits.Feed("5678", 8, never), TFeed::Done);
  // Digits without a '|' build up across reads: eight are still allowed under limit 8, and the
  // ninth is Oversized.
  EXPECT_EQ(digits.Feed("9", 8, never), TFeed::Oversized);
}

}  // namespace
