/*
 * Tests the stamp helpers. FormatStamp writes a UTC time as 17 characters: a four-digit year,
 * two-wide month, day, hour, minute and second, and a three-wide millisecond, each right-aligned
 * with spaces. AddMillisecond advances a time with calendar carries. MakeMessageStamp reads a
 * settable clock and remembers its last stamp; when the clock does not move past it, the stamp
 * steps 1 ms on from it. The clock and history are shared process-wide, so the fixture installs
 * its clock and clears the history around each test.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "formats/Stamp.h"

// Prints times in failure messages.
std::ostream& operator<<(std::ostream& out, const TUtcTime& t) {
  return out << t.Year << '-' << t.Month << '-' << t.Day << ' ' << t.Hour << ':' << t.Minute << ':'
             << t.Second << '.' << t.Millisecond;
}

namespace {

TEST(FormatStampTest, FillsFixedWidthsWithSpaces) {
  struct TCase {
    TUtcTime Time;
    std::string Stamp;
  };
  const TCase cases[] = {
      {{2004, 3, 5, 7, 8, 9, 45}, "2004 3 5 7 8 9 45"},
      {{2004, 11, 20, 13, 5, 0, 9}, "2004112013 5 0  9"},
      {{2004, 12, 31, 23, 59, 59, 999}, "20041231235959999"},
      {{2004, 12, 1, 0, 0, 0, 0}, "200412 1 0 0 0  0"},
      {{1000, 1, 1, 0, 0, 0, 0}, "1000 1 1 0 0 0  0"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(FormatStamp(c.Time), c.Stamp) << c.Time;
  }
}

// A space sorts below every digit, so the space padding keeps byte order equal to time order. For
// example, "2004 3…" comes before "200410…".
TEST(FormatStampTest, ByteOrderIsTimeOrder) {
  // Ascending times; spaces in one stamp meet digits in the next.
  const std::vector<TUtcTime> times = {
      {2004, 1, 1, 0, 0, 0, 0},   {2004, 3, 5, 7, 8, 9, 45}, {2004, 3, 5, 7, 8, 9, 46},
      {2004, 3, 5, 7, 8, 9, 100}, {2004, 3, 5, 7, 8, 10, 0}, {2004, 3, 5, 7, 10, 0, 0},
      {2004, 3, 5, 10, 0, 0, 0},  {2004, 3, 10, 0, 0, 0, 0}, {2004, 9, 30, 23, 59, 59, 999},
      {2004, 10, 1, 0, 0, 0, 0},  {2004, 12, 1, 0, 0, 0, 0}, {2004, 12, 31, 23, 59, 59, 999},
      {2005, 1, 1, 0, 0, 0, 0},
  };
  for (std::size_t i = 0; i < times.size(); ++i) {
    for (std::size_t j = i + 1; j < times.size(); ++j) {
      EXPECT_LT(FormatStamp(times[i]), FormatStamp(times[j])) << times[i] << " vs " << times[j];
    }
  }
}

TEST(AddMillisecondTest, CarriesAsACalendarDoes) {
  struct TCase {
    TUtcTime Time, Next;
  };
  const TCase cases[] = {
      {{2004, 3, 5, 7, 8, 9, 45}, {2004, 3, 5, 7, 8, 9, 46}},
      {{2004, 3, 5, 7, 8, 9, 999}, {2004, 3, 5, 7, 8, 10, 0}},
      {{2004, 3, 5, 7, 59, 59, 999}, {2004, 3, 5, 8, 0, 0, 0}},
      {{2004, 3, 5, 23, 59, 59, 999}, {2004, 3, 6, 0, 0, 0, 0}},
      {{2004, 4, 30, 23, 59, 59, 999}, {2004, 5, 1, 0, 0, 0, 0}},
      {{2004, 1, 31, 23, 59, 59, 999}, {2004, 2, 1, 0, 0, 0, 0}},
      // February in leap and common years, century rules included.
      {{2004, 2, 28, 23, 59, 59, 999}, {2004, 2, 29, 0, 0, 0, 0}},
      {{2004, 2, 29, 23, 59, 59, 999}, {2004, 3, 1, 0, 0, 0, 0}},
      {{2005, 2, 28, 23, 59, 59, 999}, {2005, 3, 1, 0, 0, 0, 0}},
      {{2000, 2, 28, 23, 59, 59, 999}, {2000, 2, 29, 0, 0, 0, 0}},
      {{1900, 2, 28, 23, 59, 59, 999}, {1900, 3, 1, 0, 0, 0, 0}},
      {{2100, 2, 28, 23, 59, 59, 999}, {2100, 3, 1, 0, 0, 0, 0}},
      // Year end.
      {{2004, 12, 31, 23, 59, 59, 999}, {2005, 1, 1, 0, 0, 0, 0}},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(AddMillisecond(c.Time), c.Next) << c.Time;
  }
}

// Stamps made against a clock the test sets.
class MessageStampTest : public ::testing::Test {
 protected:
  // The stamp clock the fixture installs; it returns whatever the test last put in Now.
  static TUtcTime Clock() { return Now; }

  void SetUp() override {
    SetStampClock(&Clock);
    ResetStampHistory();
  }
  void TearDown() override {
    // Hands back nullptr so this fixture's clock does not outlive the test.
    SetStampClock(nullptr);
    ResetStampHistory();
  }

  static inline TUtcTime Now;
};

TEST_F(MessageStampTest, FollowsAClockThatMovesOn) {
  Now = {2004, 3, 5, 7, 8, 9, 45};
  EXPECT_EQ(MakeMessageStamp(), "2004 3 5 7 8 9 45");
  Now = {2004, 11, 20, 13, 5, 0, 9};
  EXPECT_EQ(MakeMessageStamp(), "2004112013 5 0  9");
}

TEST_F(MessageStampTest, StepsOneMillisecondPastAClockThatStands) {
  Now = {2004, 3, 5, 7, 8, 9, 998};
  EXPECT_EQ(MakeMessageStamp(), "2004 3 5 7 8 9998");
  EXPECT_EQ(MakeMessageStamp(), "2004 3 5 7 8 9999");
  // The third call steps 999 ms to 1000, which carries into second 10 with 0 ms.
  EXPECT_EQ(MakeMessageStamp(), "2004 3 5 7 810  0");
}

TEST_F(MessageStampTest, StepsOnFromTheLastStampWhenTheClockIsSetBack) {
  Now = {2004, 12, 31, 23, 59, 59, 999};
  EXPECT_EQ(MakeMessageStamp(), "20041231235959999");
  Now = {2004, 3, 5, 7, 8, 9, 45};
  // The clock is behind the last stamp, so the stamp steps 1 ms from 2004-12-31 23:59:59.999 into
  // the new year.
  EXPECT_EQ(MakeMessageStamp(), "2005 1 1 0 0 0  0");
  EXPECT_EQ(MakeMessageStamp(), "2005 1 1 0 0 0  1");
  // Once the clock passes the last stamp it is followed again.
  Now = {2005, 1, 1, 0, 0, 1, 0};
  EXPECT_EQ(MakeMessageStamp(), "2005 1 1 0 0 1  0");
}

TEST_F(MessageStampTest, ForgottenHistoryFollowsTheClockAgain) {
  Now = {2004, 12, 31, 23, 59, 59, 999};
  MakeMessageStamp();
  // With the history cleared, the earlier and later stamp is forgotten and the clock's own time is
  // used again.
  ResetStampHistory();
  Now = {2004, 3, 5, 7, 8, 9, 45};
  EXPECT_EQ(MakeMessageStamp(), "2004 3 5 7 8 9 45");
}

TEST(SystemClockStampTest, StampsOfTheRealClockOnlyIncrease) {
  ResetStampHistory();
  std::string last = MakeMessageStamp();
  // 2000 calls in a tight loop land many times in the same millisecond, so the strict increase
  // depends on the 1 ms step.
  for (int i = 0; i < 2000; ++i) {
    const std::string stamp = MakeMessageStamp();
    ASSERT_EQ(stamp.size(), 17u) << stamp;
    ASSERT_LT(last, stamp);
    last = stamp;
  }
  // Clears the history this test built, so it does not leak into later tests.
  ResetStampHistory();
}

}  // namespace
