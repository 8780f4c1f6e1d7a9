// The local terminal as the platform writes it.
#include "platform/console_tty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

// A sysop's terminal that stops reading holds the session up for a moment
// only: the write gives up, the next one does not wait at all, its modes
// are put back without waiting, and once the terminal reads again writing
// works as before. In a child process, whose terminal it is.
TEST(ConsoleTty, TerminalThatStopsReadingDoesNotHoldTheSessionUp) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    platform::ForgetConsoleWriterForTesting();
    if (!platform::EnterConsoleRawMode()) _exit(5);
    std::string screen(256 * 1024, 'x');  // far more than the terminal holds
    if (platform::WriteConsole(screen)) _exit(1);
    long long start = platform::MonotonicMilliseconds();
    if (platform::WriteConsole(screen)) _exit(2);
    if (platform::MonotonicMilliseconds() - start >= platform::ConsoleStallMs) _exit(3);  // waited again
    platform::RestoreConsoleMode();  // does not wait for the terminal to take its output either
    // The terminal reads everything again.
    char buffer[65536];
    for (;;) {
      struct pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, 200) <= 0) break;
      if (read(master, buffer, sizeof buffer) <= 0) break;
    }
    if (!platform::WriteConsole("back\r\n")) _exit(4);
    _exit(0);
  }
  // The parent gives the child far longer than it may take; a write that
  // blocks for good would be killed here and fail the test.
  int status = 0;
  for (int waited = 0; waited < 200 && waitpid(pid, &status, WNOHANG) == 0; ++waited) usleep(100 * 1000);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the write to a stalled terminal never returned";
  }
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(master);
  close(slave);
}

}  // namespace
