/*
 * Plugs a simulated clock and wait into the platform layer while a FakeClock lives. Reading the
 * time turns the shared millisecond counter into a date. Waiting jumps the counter forward and
 * hands the earliest scheduled keys to the local console when they fall within the wait.
 */
#include "fake_clock.h"

#include "platform/clock.h"
#include "platform/console_tty.h"
#include "terminal/local_console.h"

namespace testsupport {

long long FakeClock::NowMs = 0;
std::multimap<long long, std::string> FakeClock::Keys;

namespace {
platform::LocalDateTime Read() {
  long long ms = FakeClock::NowMs;
  // Each 86400000 ms is one day, so 90061000 ms reads as 2 March, 01:01:01.
  long long day = ms / 86400000;
  long long inDay = ms % 86400000;
  platform::LocalDateTime t;
  t.Year = 2026;
  t.Month = 3;
  t.Day = static_cast<int>(1 + day);
  t.Hour = static_cast<int>(inDay / 3600000);
  t.Minute = static_cast<int>(inDay / 60000 % 60);
  t.Second = static_cast<int>(inDay / 1000 % 60);
  t.Hundredths = static_cast<int>(inDay / 10 % 100);
  return t;
}

bool Wait(int timeoutMs) {
  long long until = FakeClock::NowMs + (timeoutMs < 0 ? 0 : timeoutMs);
  auto due = FakeClock::Keys.begin();
  // Only the earliest entry is checked, so at most one batch of keys arrives per wait. Keys
  // scheduled in the past arrive without moving the clock back.
  if (due != FakeClock::Keys.end() && due->first <= until) {
    if (due->first > FakeClock::NowMs) FakeClock::NowMs = due->first;
    terminal::PushLocalKeys(due->second);
    FakeClock::Keys.erase(due);
    return true;
  }
  FakeClock::NowMs = until;
  return false;
}
}  // namespace

FakeClock::FakeClock(long long secondsAfterMidnight) {
  NowMs = secondsAfterMidnight * 1000;
  Keys.clear();
  platform::SetClockForTesting(Read);
  platform::SetWaitForTesting(Wait);
}

FakeClock::~FakeClock() {
  platform::SetClockForTesting({});
  platform::SetWaitForTesting(nullptr);
  Keys.clear();
}

}  // namespace testsupport
