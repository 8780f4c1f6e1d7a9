/*
 * Launches a test program either with piped stdin, stdout and stderr or under a pseudo-terminal,
 * collects its output until end of file or a time-out, and then reaps it. ExecChild is the shared
 * child-side setup, also used by PtySession: it sets the directory, an inherited descriptor, the
 * environment and a file size limit, then execs. A program still running when the time is up is
 * killed with SIGKILL and reported with that signal.
 */
#include "run_program.h"

#include <sys/resource.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace testsupport {

long long NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

[[noreturn]] void ExecChild(const std::string& program, const RunOptions& options) {
  // Exit code 126 marks a failed chdir and 127 a failed exec.
  if (!options.Directory.empty() && ::chdir(options.Directory.c_str()) != 0) _exit(126);
  if (options.InheritFd >= 0) {
    ::dup2(options.InheritFd, 3);
    if (options.InheritFd != 3) ::close(options.InheritFd);
  }
  for (const auto& [name, value] : options.Environment) ::setenv(name.c_str(), value.c_str(), 1);
  if (options.FileSizeLimit >= 0) {
    rlimit limit{static_cast<rlim_t>(options.FileSizeLimit), static_cast<rlim_t>(options.FileSizeLimit)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : options.Arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The parent ignores SIGPIPE, and an ignored signal stays ignored across exec, so the default is
  // restored here for the program.
  signal(SIGPIPE, SIG_DFL);
  ::execv(program.c_str(), argv.data());
  _exit(127);
}

namespace {

void Finish(pid_t pid, RunResult& result, bool timedOut) {
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  // Retried on EINTR, so a stray signal doesn't leave the child unreaped.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.ExitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
  // On time-out Signal is forced to SIGKILL, whatever the status says.
  if (timedOut) result.Signal = SIGKILL;
}

// Read the given descriptors until all reach end of file or time runs out.
bool Drain(std::vector<std::pair<int, std::string*>> sources, int timeoutMs) {
  long long deadline = NowMs() + timeoutMs;
  while (!sources.empty()) {
    long long left = deadline - NowMs();
    if (left <= 0) return false;
    std::vector<pollfd> fds;
    for (auto& s : sources) fds.push_back({s.first, POLLIN, 0});
    int n = ::poll(fds.data(), fds.size(), static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    // Walking backwards lets a finished descriptor be erased without shifting the indices still to
    // visit.
    for (std::size_t i = fds.size(); i-- > 0;) {
      if (fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sources[i].second->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        ::close(fds[i].fd);
        sources.erase(sources.begin() + static_cast<long>(i));
      }
    }
  }
  return true;
}

}  // namespace

RunResult RunProgram(const std::string& program, const RunOptions& options) {
  int out[2], err[2], in[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0 || ::pipe(in) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::setsid();  // no controlling terminal, as under a host's detached process
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    ExecChild(program, options);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // Ignoring SIGPIPE keeps the test process alive if the program exits before reading its input.
  signal(SIGPIPE, SIG_IGN);
  if (!options.Input.empty()) {
    ssize_t ignored = ::write(in[1], options.Input.data(), options.Input.size());
    (void)ignored;
  }
  ::close(in[1]);
  RunResult result;
  // Stdout and stderr are read together, so neither pipe can fill up and block the program while
  // the other is waited on.
  bool finished = Drain({{out[0], &result.Out}, {err[0], &result.Err}}, options.TimeoutMs);
  Finish(pid, result, !finished);
  return result;
}

RunResult RunInPty(const std::string& program, const RunOptions& options) {
  int master = -1;
  winsize size = {25, 80, 0, 0};
  // A null termios leaves the pseudo-terminal's default modes, and everything the child writes to
  // its terminal lands in Tty.
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) ExecChild(program, options);
  RunResult result;
  if (!options.Input.empty()) {
    ssize_t ignored = ::write(master, options.Input.data(), options.Input.size());
    (void)ignored;
  }
  // Linux reports EIO on the master once the last slave descriptor closes.
  bool finished = Drain({{master, &result.Tty}}, options.TimeoutMs);
  Finish(pid, result, !finished);
  return result;
}

}  // namespace testsupport
