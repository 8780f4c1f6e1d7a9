/*
 * Runs a program under a pseudo-terminal and feeds everything it writes both into a raw byte log
 * and into a libvterm screen, so tests can type keys and inspect what a viewer would see. The
 * constructor forks the child with shell-like terminal modes and records those modes for later
 * comparison. Pump is the one read path, shared by WaitForText and WaitForExit, and once it sees
 * the terminal closed it stays closed. The exit code is cached, with -2 meaning not yet collected;
 * the destructor uses this to kill and reap a child still running.
 */
#include "pty_session.h"

#include "terminal/cp437.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace testsupport {

namespace {
// Returns empty when the attributes can't be read, and ModesRestored treats an empty recording as
// not restored.
std::string Modes(int fd) {
  termios t;
  if (tcgetattr(fd, &t) != 0) return {};
  return std::to_string(t.c_iflag) + "/" + std::to_string(t.c_oflag) + "/" + std::to_string(t.c_lflag) + "/" +
         std::to_string(t.c_cflag);
}

// Gives -1 for the terminal's default colour, the palette index for indexed colours, and -2 for
// any other colour, such as direct RGB.
int ColorIndex(const VTermColor& color, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&color)) return color.indexed.idx;
  return -2;
}
}  // namespace

PtySession::PtySession(const std::string& program, const RunOptions& options, int rows, int columns) {
  winsize size = {static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  termios modes;
  std::memset(&modes, 0, sizeof modes);
  cfmakeraw(&modes);
  // A terminal as a person's shell leaves it: canonical input, echo, signals.
  modes.c_iflag = ICRNL | IXON | IUTF8;
  modes.c_oflag = OPOST | ONLCR;
  modes.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN;
  modes.c_cflag = CS8 | CREAD;
  modes.c_cc[VINTR] = 3;
  modes.c_cc[VERASE] = 127;
  modes.c_cc[VEOF] = 4;
  modes.c_cc[VMIN] = 1;
  cfsetispeed(&modes, B38400);
  cfsetospeed(&modes, B38400);
  pid_ = forkpty(&master_, nullptr, &modes, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) ExecChild(program, options);
  // Recorded in the parent right after the fork, so ModesRestored can compare the modes left after
  // the program ran against those it started with.
  startModes_ = Modes(master_);
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
}

PtySession::~PtySession() {
  if (exitCode_ == -2 && pid_ > 0) {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
  if (master_ >= 0) close(master_);
  if (vt_ != nullptr) vterm_free(vt_);
}

void PtySession::Type(std::string_view keys) {
  std::size_t done = 0;
  while (done < keys.size()) {
    ssize_t n = write(master_, keys.data() + done, keys.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

bool PtySession::Pump(int timeoutMs) {
  if (closed_) return false;
  pollfd p = {master_, POLLIN, 0};
  int ready = poll(&p, 1, timeoutMs);
  // A time-out or poll error counts as still open; only a failed or empty read marks the terminal
  // closed.
  if (ready <= 0) return true;
  char buffer[4096];
  ssize_t n = read(master_, buffer, sizeof buffer);
  if (n <= 0) {
    if (n < 0 && errno == EINTR) return true;
    closed_ = true;  // EIO: the program's side is closed
    return false;
  }
  output_.append(buffer, static_cast<std::size_t>(n));
  vterm_input_write(vt_, buffer, static_cast<std::size_t>(n));
  return true;
}

bool PtySession::WaitForText(std::string_view text, int timeoutMs) {
  long long deadline = NowMs() + timeoutMs;
  for (;;) {
    if (Screen().find(text) != std::string::npos) {
      // The rest of the same drawing may still be on its way: read until
      // the program has been quiet for a moment.
      std::size_t seen = output_.size();
      long long quietSince = NowMs();
      // Keeps reading in 20 ms steps until 100 ms pass with no new bytes, the overall deadline
      // arrives, or the terminal closes. The text was already found, so the result is true in
      // every case.
      while (NowMs() - quietSince < 100 && NowMs() < deadline && Pump(20)) {
        if (output_.size() != seen) {
          seen = output_.size();
          quietSince = NowMs();
        }
      }
      return true;
    }
    long long left = deadline - NowMs();
    if (left <= 0) return false;
    // A closed terminal ends the wait early, unless its last bytes drew the text.
    if (!Pump(static_cast<int>(left < 50 ? left : 50)) && Screen().find(text) == std::string::npos) return false;
  }
}

std::string PtySession::Row(int row) const {
  int rows = 0, cols = 0;
  vterm_get_size(vt_, &rows, &cols);
  std::string text;
  for (int col = 0; col < cols; ++col) {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col}, &cell);
    // Empty cells read as a space, keeping the columns of the row text in step with the screen.
    if (cell.chars[0] == 0)
      text += ' ';
    else
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) terminal::AppendUtf8(text, cell.chars[i]);
  }
  return text;
}

std::string PtySession::Screen() const {
  int rows = 0, cols = 0;
  vterm_get_size(vt_, &rows, &cols);
  std::string text;
  for (int row = 1; row <= rows; ++row) text += Row(row) + "\n";
  return text;
}

ScreenCell PtySession::Cell(int row, int column) const {
  VTermScreenCell cell;
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  ScreenCell result;
  if (cell.chars[0] == 0)
    result.Text = " ";
  else
    terminal::AppendUtf8(result.Text, cell.chars[0]);
  result.Foreground = ColorIndex(cell.fg, true);
  result.Background = ColorIndex(cell.bg, false);
  result.Bold = cell.attrs.bold;
  result.Blink = cell.attrs.blink;
  result.Reverse = cell.attrs.reverse;
  return result;
}

int PtySession::WaitForExit(int timeoutMs) {
  if (exitCode_ != -2) return exitCode_;
  long long deadline = NowMs() + timeoutMs;
  while (NowMs() < deadline) {
    // A closed terminal leaves this loop, so the child is then waited for without further reading.
    if (!Pump(50)) break;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // Drains what remains after the child exited, so Output and the screen hold its last writes.
      while (Pump(20)) {
      }
      exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return exitCode_;
    }
  }
  int status = 0;
  long long left = deadline - NowMs();
  // Checks every 20 ms until the child is reaped or the deadline passes. On time-out the child is
  // killed and reported as -1.
  while (left > 0 && waitpid(pid_, &status, WNOHANG) == 0) {
    struct timespec pause = {0, 20000000};
    nanosleep(&pause, nullptr);
    left = deadline - NowMs();
  }
  if (left <= 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    exitCode_ = -1;
    return exitCode_;
  }
  exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return exitCode_;
}

void PtySession::Signal(int signal) { kill(pid_, signal); }

int PtySession::Pid() const { return pid_; }

bool PtySession::ModesRestored() const { return !startModes_.empty() && Modes(master_) == startModes_; }

}  // namespace testsupport
