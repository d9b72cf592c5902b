/*
 * Checks the server id, envelope and delivery frame formats against literal bytes, written with
 * '|' for each NUL. The fixture fixes the stamp clock and the server id for every test and
 * restores the id afterwards, so the stamps in the expected texts are exact. A frame's length
 * prefix counts only the payload.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "formats/Envelope.h"
#include "formats/Frame.h"
#include "formats/Identity.h"
#include "formats/Stamp.h"
#include "unit/Bytes.h"

namespace {

TEST(ServerIdTest, JoinsAddressAndComputerName) {
  EXPECT_EQ(ComposeServerId("10.0.0.7", "DESK7"), "10.0.0.7/DESK7");
  // An empty address still keeps the slash.
  EXPECT_EQ(ComposeServerId("", "DESK7"), "/DESK7");
}

// Envelopes of the server 10.0.0.7/DESK7 at a fixed time.
class EnvelopeTest : public ::testing::Test {
 protected:
  static TUtcTime Clock() { return {2004, 3, 5, 7, 8, 9, 45}; }

  void SetUp() override {
    SavedServerId = LocalServerId;
    LocalServerId = ComposeServerId("10.0.0.7", "DESK7");
    SetStampClock(&Clock);
    ResetStampHistory();
  }
  void TearDown() override {
    SetStampClock(nullptr);
    ResetStampHistory();
    LocalServerId = SavedServerId;
  }

  std::string SavedServerId;
};

TEST_F(EnvelopeTest, WrapsAClientFrameWhole) {
  const std::string clientFrame = Bytes("20|alice|FORWARD|bob|hi");
  const std::string envelope = MakeEnvelope(kForwardCommand, clientFrame);
  EXPECT_EQ(Printable(envelope),
            "64|10.0.0.7/DESK7|2004 3 5 7 8 9 45|FORWARD|20|alice|FORWARD|bob|hi");
  // The extra 3 bytes are the two digits of "64" plus the NUL after them.
  EXPECT_EQ(envelope.size(), 3u + 64u);

  // A reader cuts the same pieces back out.
  std::string_view buffer = envelope;
  TFrame frame;
  ASSERT_EQ(ExtractFrame(buffer, frame), TExtractResult::Frame);
  std::string_view payload = frame.Payload;
  EXPECT_EQ(CutToken(payload), "10.0.0.7/DESK7");
  EXPECT_EQ(CutToken(payload), "2004 3 5 7 8 9 45");
  EXPECT_EQ(CutToken(payload), "FORWARD");
  EXPECT_EQ(payload, clientFrame);
}

TEST_F(EnvelopeTest, CarriesTheLoginPasswordAndAFreshStampEachTime) {
  EXPECT_EQ(Printable(MakeEnvelope(kLoginCommand, "s3cret")),
            "45|10.0.0.7/DESK7|2004 3 5 7 8 9 45|LOGIN|s3cret");
  // Same clock reading: the next envelope still gets a newer stamp.
  EXPECT_EQ(Printable(MakeEnvelope(kLoginCommand, "")),
            "39|10.0.0.7/DESK7|2004 3 5 7 8 9 46|LOGIN|");
}

TEST(DeliveryFrameTest, CountsTheCommandAndItsNulInTheLength) {
  struct TCase {
    std::string_view Body, Frame;
  };
  const TCase cases[] = {
      {"hi", "10|FORWARD|hi"},
      {"", "8|FORWARD|"},
      {"a|b|", "12|FORWARD|a|b|"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(Printable(MakeDeliveryFrame(Bytes(c.Body))), c.Frame) << c.Body;
  }
}

}  // namespace
