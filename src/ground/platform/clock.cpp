// The local clock, or the one a test has put in its place.
#include "platform/clock.h"

#include <sys/time.h>
#include <time.h>

namespace platform {

namespace {
// The test clock is a function-local static built on first use; while it is empty, Now() reads the
// real clock.
std::function<LocalDateTime()>& TestClock() {
  static std::function<LocalDateTime()> clock;
  return clock;
}
}  // namespace

LocalDateTime Now() {
  if (TestClock()) return TestClock()();
  struct timeval tv;
  ::gettimeofday(&tv, nullptr);
  time_t seconds = tv.tv_sec;
  struct tm local;
  ::localtime_r(&seconds, &local);
  LocalDateTime now;
  now.Year = local.tm_year + 1900;
  now.Month = local.tm_mon + 1;
  now.Day = local.tm_mday;
  now.Hour = local.tm_hour;
  now.Minute = local.tm_min;
  // A leap second (tm_sec 60) is clamped to 59, keeping Second within 0-59.
  now.Second = local.tm_sec > 59 ? 59 : local.tm_sec;
  // Microseconds divided by 10000 give hundredths: 999999 becomes 99.
  now.Hundredths = static_cast<int>(tv.tv_usec / 10000);
  return now;
}

void SetClockForTesting(std::function<LocalDateTime()> clock) { TestClock() = std::move(clock); }

}  // namespace platform
