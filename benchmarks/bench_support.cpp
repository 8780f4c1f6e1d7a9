/*
 * Resets the session state and terminal before sending output to the given caller line, and reads
 * a descriptor until a text appears or a deadline passes.
 */
#include "bench_support.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

#include "session/session_state.h"
#include "terminal/local_console.h"
#include "terminal/local_lines.h"
#include "terminal/session_clock.h"
#include "util/dates.h"

namespace bench {

void StartQuietSession(terminal::CallerLine& line) {
  session::Session = {};
  terminal::ResetTerminal();
  terminal::StartLocalConsole(false);
  terminal::ResetLocalLines();
  terminal::ReleaseLocalLines(terminal::LocalLineTarget::Nowhere);
  // 24 * 3600 seconds gives the session a whole day.
  terminal::SetSessionClock(util::SecondsSinceMidnight(), 24 * 3600);
  terminal::SetCallerLine(&line);
}

bool ReadUntil(int fd, std::string& seen, const std::string& text, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The whole of `seen` is searched each time, so a text split across two reads is still found.
  while (seen.find(text) == std::string::npos) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    struct pollfd p {fd, POLLIN, 0};
    // A poll that times out or fails goes round again, where the deadline check ends it.
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[8192];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // End of file or a read error returns false.
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace bench
