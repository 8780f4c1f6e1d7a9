// A clock for in-process tests that moves only when the program waits: each
// wait advances it by the time waited, so minutes of idleness pass at once.
// Keys can be scheduled to arrive at a given second of the session.
#pragma once

#include <map>
#include <string>

namespace testsupport {

class FakeClock {
 public:
  // Starts at `secondsAfterMidnight` on 1 March 2026.
  explicit FakeClock(long long secondsAfterMidnight);
  ~FakeClock();
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  // Milliseconds since the start of the day (may pass midnight).
  static long long NowMs;
  // Keys typed at the local console once the clock reaches a time (ms).
  static std::multimap<long long, std::string> Keys;
  void KeysAt(long long ms, std::string keys) { Keys.emplace(ms, std::move(keys)); }
  void Set(long long ms) { NowMs = ms; }
};

}  // namespace testsupport
