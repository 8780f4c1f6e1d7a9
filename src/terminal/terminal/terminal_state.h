// The terminal's session flags.
#pragma once

#include <cstdint>

namespace terminal {

struct TerminalState {
  bool LocalMode = false;      // the caller is at the console: no serial port
  bool RemoteOnly = false;     // local echo suppressed
  bool AnsiMode = true;        // ANSI sequences are produced
  bool SessionEnded = false;   // carrier loss, time up, inactivity or a door: unwind
  bool InactivityEnd = false;  // the session ended for want of a key with time left
  // A local session ends when its keyboard does (its terminal hung up, or
  // the script or file that gave its keys ran out), as a remote one does
  // when the caller hangs up.
  bool LocalInputEndsSession = false;
  std::int32_t InactivityLimit = 300;
  std::uint16_t TimeMargin = 60;
  bool TickWanted = false;   // a waiter wants control back after a second
  bool TickElapsed = false;
  int SavedX = 1, SavedY = 1;  // position kept by SaveCursor
};

extern TerminalState Term;

}  // namespace terminal
