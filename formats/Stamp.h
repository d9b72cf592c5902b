#pragma once
#include <string>

// A UTC date and time with milliseconds, as the system clock gives it.
struct TUtcTime {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
  auto operator<=>(const TUtcTime&) const = default;
};

TUtcTime CurrentUtcTime();

// The 17-character "%4d%2d%2d%2d%2d%2d%3d" form: fixed widths, filled with
// spaces, so that byte order of two stamps is their time order.
std::string FormatStamp(const TUtcTime& time);

// One millisecond later, carried through seconds up to years as a calendar does.
TUtcTime AddMillisecond(TUtcTime time);

// The clock that stamps read; tests replace it to control time.
using TUtcClock = TUtcTime (*)();
void SetStampClock(TUtcClock clock);  // nullptr restores the system clock
void ResetStampHistory();              // forget the last stamp made (tests)

// A stamp of the current UTC time that is always newer than every stamp this
// process made before: peers drop an envelope whose stamp is not newer than the
// last one they took from us, so two messages in one millisecond, or a clock set
// back, would otherwise be lost. When the clock has not moved past the last
// stamp, the last stamp's time plus one millisecond is used.
std::string MakeMessageStamp();
