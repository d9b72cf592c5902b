/*
 * Produces millisecond UTC stamps that strictly increase within the process. MakeMessageStamp
 * reads the replaceable clock. When that time is not after the last stamp, it advances the last
 * stamp by a millisecond, carrying as a calendar does. The last time lives in file-level state
 * that ResetStampHistory clears, and FormatStamp writes the fixed-width text.
 */
#include "formats/Stamp.h"

#include <chrono>
#include <cstdio>
#include <optional>

namespace {

TUtcClock StampClock = nullptr;
std::optional<TUtcTime> LastStampTime;

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12. February has 29 days in years divisible by 4, except centuries not
  // divisible by 400 (2000 counts, 1900 does not).
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

TUtcTime CurrentUtcTime() {
  using namespace std::chrono;
  const auto now = time_point_cast<milliseconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss clock{now - day};
  return TUtcTime{static_cast<int>(date.year()),
                  static_cast<int>(static_cast<unsigned>(date.month())),
                  static_cast<int>(static_cast<unsigned>(date.day())),
                  static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()),
                  static_cast<int>(clock.subseconds().count())};
}

std::string FormatStamp(const TUtcTime& t) {
  char text[64];
  const int length = std::snprintf(text, sizeof text, "%4d%2d%2d%2d%2d%2d%3d", t.Year, t.Month,
                                   t.Day, t.Hour, t.Minute, t.Second, t.Millisecond);
  return std::string(text, static_cast<std::size_t>(length));
}

TUtcTime AddMillisecond(TUtcTime t) {
  if (++t.Millisecond < 1000) return t;
  t.Millisecond = 0;
  if (++t.Second < 60) return t;
  t.Second = 0;
  if (++t.Minute < 60) return t;
  t.Minute = 0;
  if (++t.Hour < 24) return t;
  t.Hour = 0;
  // For example, December 31 23:59:59.999 rolls over to January 1 00:00:00.000 of the next year.
  if (++t.Day <= DaysInMonth(t.Year, t.Month)) return t;
  t.Day = 1;
  if (++t.Month <= 12) return t;
  t.Month = 1;
  ++t.Year;
  return t;
}

void SetStampClock(TUtcClock clock) { StampClock = clock; }

void ResetStampHistory() { LastStampTime.reset(); }

std::string MakeMessageStamp() {
  TUtcTime time = StampClock != nullptr ? StampClock() : CurrentUtcTime();
  // The defaulted <=> compares field by field from Year down, so a clock set back still yields the
  // last stamp plus 1 ms.
  if (LastStampTime && time <= *LastStampTime) time = AddMillisecond(*LastStampTime);
  LastStampTime = time;
  return FormatStamp(time);
}
