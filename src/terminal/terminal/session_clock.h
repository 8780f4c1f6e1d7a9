// The session clock: when the caller's session began (seconds after
// midnight) and how many seconds it may last.
#pragma once

#include <cstdint>

namespace terminal {

struct SessionClockState {
  std::int32_t Start = 0;
  std::int32_t Allowed = 3600;
};

extern SessionClockState SessionClock;

void SetSessionClock(std::int32_t start, std::int32_t allowed);

// Seconds used and left at `now` (seconds after midnight). A clock that
// reads earlier than the start has passed midnight since. The arithmetic is
// signed 32-bit, wrapping as the host's does.
void SessionTimeAt(std::int32_t now, std::int32_t& used, std::int32_t& left);

}  // namespace terminal
