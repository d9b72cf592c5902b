/*
 * Tests TServerMessageList, which decides whether an envelope from an origin carries a stamp newer
 * than the last one accepted from that origin. An origin equal to the global LocalServerId is
 * never new and gets no entry. For other origins the stamp is stored on acceptance. The fixture
 * sets LocalServerId and restores it afterwards, because the filter reads that shared global.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "formats/Identity.h"
#include "relay/CServerMessage.h"

namespace {

constexpr std::string_view kOwnId = "10.0.0.7/DESK7";
constexpr std::string_view kPeer = "10.0.0.2/PEER";
constexpr std::string_view kPeerLower = "10.0.0.2/peer";
constexpr std::string_view kFar = "10.0.0.3/FAR";

// One envelope arriving, what the filter must say, and the stamp it then holds
// for that origin (none: the origin has no entry).
struct TArrival {
  // Shown in the trace of a failing row.
  std::string_view Why;
  std::string_view Origin;
  std::string_view Stamp;
  bool New;
  // The stamp held for the origin after this arrival; nullopt means the origin has no entry.
  std::optional<std::string_view> StoredAfter;
};

class ServerMessageListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // LocalServerId is process-wide; it is saved here so other tests see it unchanged.
    SavedServerId = LocalServerId;
    LocalServerId = kOwnId;
  }
  void TearDown() override { LocalServerId = SavedServerId; }

  std::optional<std::string> StoredStamp(std::string_view origin) {
    const int index = Filter.IndexOfOrigin(origin);
    // IndexOfOrigin returns a negative index for an origin it does not hold.
    if (index < 0) return std::nullopt;
    return Filter[static_cast<std::size_t>(index)].Stamp;
  }

  TServerMessageList Filter;
  std::string SavedServerId;
};

TEST_F(ServerMessageListTest, AcceptsOnlyStampsNewerThanTheLastOfEachOrigin) {
  // Rows run in order against one filter, so each builds on the state the rows above left. A first
  // arrival is new even with an empty stamp. A stamp is new only if it compares greater byte by
  // byte, and a proper prefix counts as smaller. For example, "200412…" beats "2004 3…" because
  // '1' is above ' '. Bytes compare unsigned, so "\x80" beats "\x7f\xff". Origins, the own id
  // included, match case-sensitively.
  const TArrival arrivals[] = {
      {"own origin, first time", kOwnId, "", false, std::nullopt},
      {"own origin, any stamp", kOwnId, "9999 1 1 0 0 0  0", false, std::nullopt},
      {"first of an origin, empty stamp", kPeer, "", true, ""},
      {"equal empty stamp", kPeer, "", false, ""},
      {"empty stored stamp is a prefix", kPeer, "2004 3 5 7 8 9 45", true, "2004 3 5 7 8 9 45"},
      {"equal stamp", kPeer, "2004 3 5 7 8 9 45", false, "2004 3 5 7 8 9 45"},
      {"older stamp", kPeer, "2004 3 5 7 8 9 44", false, "2004 3 5 7 8 9 45"},
      {"newer, digits meet spaces", kPeer, "200412 1 0 0 0  0", true, "200412 1 0 0 0  0"},
      {"clock set back", kPeer, "2004 3 5 7 8 9 46", false, "200412 1 0 0 0  0"},
      {"letter case makes another origin", kPeerLower, "2004 3 5 7 8 9 45", true,
       "2004 3 5 7 8 9 45"},
      {"stored stamp is a prefix", kPeer, "200412 1 0 0 0  0 ", true, "200412 1 0 0 0  0 "},
      {"new stamp is a prefix", kPeer, "200412 1 0 0 0  0", false, "200412 1 0 0 0  0 "},
      {"shorter but greater", kPeer, "2005", true, "2005"},
      {"own id in another case", "10.0.0.7/desk7", "x", true, "x"},
      {"first of another origin", kFar, "\x7f", true, "\x7f"},
      {"bytes compare unsigned", kFar, "\x80", true, "\x80"},
      {"older by an unsigned byte", kFar, "\x7f\xff", false, "\x80"},
  };
  for (const TArrival& a : arrivals) {
    SCOPED_TRACE(a.Why);
    EXPECT_EQ(Filter.IsNewMessage(a.Origin, a.Stamp), a.New);
    EXPECT_EQ(StoredStamp(a.Origin), a.StoredAfter);
  }
  // One entry per origin, in the order first accepted.
  ASSERT_EQ(Filter.Count(), 4u);
  EXPECT_EQ(Filter[0].Origin, kPeer);
  EXPECT_EQ(Filter[1].Origin, kPeerLower);
  EXPECT_EQ(Filter[2].Origin, "10.0.0.7/desk7");
  EXPECT_EQ(Filter[3].Origin, kFar);
}

TEST_F(ServerMessageListTest, ClearForgetsEveryOrigin) {
  ASSERT_TRUE(Filter.IsNewMessage(kPeer, "2004 3 5 7 8 9 45"));
  Filter.Clear();
  EXPECT_EQ(Filter.Count(), 0u);
  EXPECT_EQ(Filter.IndexOfOrigin(kPeer), -1);
  // After Clear the same stamp counts as new again, and the origin takes index 0.
  EXPECT_TRUE(Filter.IsNewMessage(kPeer, "2004 3 5 7 8 9 45"));
  EXPECT_EQ(Filter.IndexOfOrigin(kPeer), 0);
}

}  // namespace
