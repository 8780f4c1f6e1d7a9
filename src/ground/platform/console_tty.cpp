// The local terminal on Linux.
#include "platform/console_tty.h"

#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/utsname.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {
struct termios SavedModes;
volatile std::sig_atomic_t RawModeOn = 0;
bool (*TestWait)(int) = nullptr;

// What a terminal needs after a full-screen program: colours reset and the
// cursor shown, on a fresh line.
constexpr char ResetSequence[] = "\x1b[0m\x1b[?25h";

// Modes are set at once, waiting keys discarded: TCSAFLUSH would also wait
// for the terminal to take all output, for ever if it has stopped reading.
void SetModesDiscardingKeys(const struct termios& modes) {
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &modes);
}

void RestoreFromSignal(int signal) {
  if (RawModeOn) {
    SetModesDiscardingKeys(SavedModes);
    ssize_t ignored = ::write(STDOUT_FILENO, ResetSequence, sizeof ResetSequence - 1);
    (void)ignored;
    RawModeOn = 0;
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void RestoreAtExit() { RestoreConsoleMode(); }
}  // namespace

bool ConsoleIsTerminal() { return ::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1; }

bool EnterConsoleRawMode() {
  if (RawModeOn) return true;
  if (::tcgetattr(STDIN_FILENO, &SavedModes) != 0) return false;
  struct termios raw = SavedModes;
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
  RawModeOn = 1;
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    std::atexit(RestoreAtExit);
    for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGQUIT, SIGINT}) {
      struct sigaction current;
      ::sigaction(signal, nullptr, &current);
      if (current.sa_handler != SIG_DFL) continue;  // someone else handles it
      struct sigaction action;
      std::memset(&action, 0, sizeof action);
      action.sa_handler = RestoreFromSignal;
      sigemptyset(&action.sa_mask);
      ::sigaction(signal, &action, nullptr);
    }
  }
  return true;
}

void RestoreConsoleMode() {
  if (!RawModeOn) return;
  WriteConsole(ResetSequence);
  SetModesDiscardingKeys(SavedModes);
  RawModeOn = 0;
}

namespace {
// The terminal is written through a description of its own that never
// blocks (reopened through /proc, as the caller's line is), so that the
// host's shared one keeps its flags. Where none can be had, the shared one
// is written as it is.
int ConsoleWriteFd = -1;  // -2: none to be had
bool ConsoleStalled = false;

int ConsoleFd() {
  if (ConsoleWriteFd == -1) {
    int fd = ReopenForNonBlockingWrites(STDOUT_FILENO);
    ConsoleWriteFd = fd >= 0 ? fd : -2;
  }
  return ConsoleWriteFd;
}
}  // namespace

void ForgetConsoleWriterForTesting() {
  if (ConsoleWriteFd >= 0) ::close(ConsoleWriteFd);
  ConsoleWriteFd = -1;
  ConsoleStalled = false;
}

// A terminal that is gone loses the bytes; the session goes on without it.
bool WriteConsole(std::string_view bytes) {
  int fd = ConsoleFd();
  if (fd < 0) return WriteChannel(Channel::StdOut, bytes);
  std::size_t done = 0;
  long long stalledSince = -1;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      stalledSince = -1;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (ConsoleStalled || HangupSignalled()) return false;
      long long now = MonotonicMilliseconds();
      if (stalledSince < 0) stalledSince = now;
      if (now - stalledSince >= ConsoleStallMs) {
        ConsoleStalled = true;  // not waited for again until it takes bytes
        return false;
      }
      struct pollfd p = {fd, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(std::min<long long>(100, ConsoleStallMs - (now - stalledSince))));
      continue;
    }
    return false;
  }
  ConsoleStalled = false;
  return true;
}

bool ReadConsoleAvailable(std::string& into) {
  // Under a test's own clock the keys are the test's, never this process's
  // standard input.
  if (TestWait != nullptr) return true;
  for (;;) {
    // Input the wait just saw needs no second look.
    if (!TakeInputFoundByLastWait(STDIN_FILENO)) {
      struct pollfd p = {STDIN_FILENO, POLLIN, 0};
      int ready = ::poll(&p, 1, 0);
      if (ready <= 0) return true;
      if (p.revents & (POLLERR | POLLNVAL)) return false;
    }
    char buffer[256];
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    if (n == 0) return false;  // readable yet empty: the terminal hung up
    into.append(buffer, static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) < sizeof buffer) return true;
  }
}

int ConsoleInputFd() { return STDIN_FILENO; }

void KernelVersion(int& major, int& minor) {
  major = minor = 0;
  struct utsname name;
  if (::uname(&name) != 0) return;
  char* end = nullptr;
  major = static_cast<int>(std::strtol(name.release, &end, 10));
  if (end != nullptr && *end == '.') minor = static_cast<int>(std::strtol(end + 1, nullptr, 10));
}

namespace {
std::uint64_t Waits = 0;
// The descriptors of the last wait that ended normally and found nothing
// to read on them.
int IdleAfterWait[4];
std::size_t IdleAfterWaitCount = 0;
// Those it found readable, each taken once.
int ReadableAfterWait[4];
std::size_t ReadableAfterWaitCount = 0;
}  // namespace

bool TakeInputFoundByLastWait(int fd) {
  for (std::size_t i = 0; i < ReadableAfterWaitCount; ++i)
    if (ReadableAfterWait[i] == fd) {
      ReadableAfterWait[i] = -1;
      return true;
    }
  return false;
}

std::uint64_t InputWaits() { return Waits; }

bool LastWaitFoundNothingOn(int fd) {
  for (std::size_t i = 0; i < IdleAfterWaitCount; ++i)
    if (IdleAfterWait[i] == fd) return true;
  return false;
}

bool WaitForInput(const int* fds, std::size_t count, int timeoutMs) {
  ++Waits;
  IdleAfterWaitCount = 0;
  ReadableAfterWaitCount = 0;
  if (TestWait != nullptr) return TestWait(timeoutMs);
  struct pollfd polls[4];
  std::size_t n = 0;
  for (std::size_t i = 0; i < count && n < 4; ++i)
    if (fds[i] >= 0) polls[n++] = {fds[i], POLLIN, 0};
  if (n == 0) {
    struct timespec pause = {timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1000000L};
    ::nanosleep(&pause, nullptr);  // a signal ends it early, as it does poll
    return false;
  }
  int ready = ::poll(polls, n, timeoutMs);
  if (ready < 0) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (polls[i].revents == 0) IdleAfterWait[IdleAfterWaitCount++] = polls[i].fd;
    if (polls[i].revents == POLLIN) ReadableAfterWait[ReadableAfterWaitCount++] = polls[i].fd;
  }
  return ready > 0;
}

void SetWaitForTesting(bool (*wait)(int)) { TestWait = wait; }

long long MonotonicMilliseconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace platform
