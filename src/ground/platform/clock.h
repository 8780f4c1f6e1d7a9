// The date and time of day, in the local time zone, behind one seam that
// tests can set: time limits, the midnight wrap and log stamps all read the
// clock through Now().
#pragma once

#include <functional>

namespace platform {

struct LocalDateTime {
  int Year = 1980;
  int Month = 1;   // 1-12
  int Day = 1;     // 1-31
  int Hour = 0;    // 0-23
  int Minute = 0;  // 0-59
  int Second = 0;  // 0-59
  int Hundredths = 0;
};

LocalDateTime Now();

// Replace the clock (an empty function restores the real one).
void SetClockForTesting(std::function<LocalDateTime()> clock);

}  // namespace platform
