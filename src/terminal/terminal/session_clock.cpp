// Session clock arithmetic.
#include "terminal/session_clock.h"

namespace terminal {

SessionClockState SessionClock;

namespace {
// Signed 32-bit arithmetic that wraps instead of overflowing.
std::int32_t Add(std::int32_t a, std::int32_t b) {
  // Adding as unsigned makes overflow wrap modulo 2^32 instead of being undefined, and the cast
  // back gives the wrapped signed value.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t Sub(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
}  // namespace

void SetSessionClock(std::int32_t start, std::int32_t allowed) { SessionClock = {start, allowed}; }

void SessionTimeAt(std::int32_t now, std::int32_t& used, std::int32_t& left) {
  // The end is not taken modulo a day, so a session from 23:00 (82800) allowed 3600 ends at 86400.
  std::int32_t end = Add(SessionClock.Start, SessionClock.Allowed);
  if (now < SessionClock.Start) {
    // Midnight has passed, so the day's 86400 seconds come off the end. Start 82800, allowed 3600,
    // now 600: left is 0 - 600 = -600 and used is 3600 + 600 = 4200.
    left = Sub(Sub(end, 86400), now);
    used = Add(Sub(86400, SessionClock.Start), now);
  } else {
    left = Sub(end, now);
    used = Sub(now, SessionClock.Start);
  }
}

}  // namespace terminal

#include "terminal/terminal_state.h"

namespace terminal {
TerminalState Term;
}  // namespace terminal
