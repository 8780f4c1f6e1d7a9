// The relay between a transfer program's pipes and the caller's line.
#include "platform/line_transfer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/console_tty.h"
#include "platform/process.h"

namespace platform {

namespace {

// Held in each direction before the side that fills it is read no more.
constexpr std::size_t RelayHold = 65536;
constexpr std::size_t MessagesKept = 2048;

struct Pipes {
  int In[2] = {-1, -1};   // to the child's standard input
  int Out[2] = {-1, -1};  // from its standard output
  int Err[2] = {-1, -1};  // from its standard error
  ~Pipes() {
    for (int* p : {In, Out, Err})
      for (int i = 0; i < 2; ++i)
        if (p[i] >= 0) ::close(p[i]);
  }
};

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void StartChild(const Pipes& pipes, const char* directory, char* const argv[], std::uint64_t maxFileBytes) {
  if (::dup2(pipes.In[0], 0) < 0 || ::dup2(pipes.Out[1], 1) < 0 || ::dup2(pipes.Err[1], 2) < 0) ::_exit(126);
  for (int sig : {SIGPIPE, SIGXFSZ, SIGHUP, SIGTERM, SIGINT, SIGQUIT}) ::signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (maxFileBytes > 0) {
    struct rlimit limit = {static_cast<rlim_t>(maxFileBytes), static_cast<rlim_t>(maxFileBytes)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (::chdir(directory) != 0) ::_exit(126);
  ::execvp(argv[0], argv);
  ::_exit(127);
}

// True when the child ended within `ms`, its status in `status`.
bool WaitForChild(pid_t pid, int ms, int& status) {
  for (int waited = 0;; waited += 20) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return true;
    if (done < 0 && errno != EINTR) return true;
    if (waited >= ms) return false;
    SleepMilliseconds(20);
  }
}

// The child's status: given `graceMs` to end by itself, then asked to,
// then made to.
int EndChild(pid_t pid, int graceMs, bool& ended) {
  int status = 0;
  ended = WaitForChild(pid, graceMs, status);
  if (ended) return status;
  ::kill(pid, SIGTERM);
  if (WaitForChild(pid, 2000, status)) return status;
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

TransferOutcome RunLineTransfer(CallerLineDevice& line, const std::string& program,
                                const std::vector<std::string>& arguments, const std::string& directory,
                                const TransferLimits& limits) {
  TransferOutcome outcome;
  FlushCallerLine(line);
  line.Input.clear();
  line.InputHead = 0;
  if (line.Gone || HangupSignalled()) {
    outcome.CarrierLost = true;
    outcome.Failure = "the caller's line is gone";
    return outcome;
  }

  Pipes pipes;
  if (::pipe2(pipes.In, O_CLOEXEC) != 0 || ::pipe2(pipes.Out, O_CLOEXEC) != 0 || ::pipe2(pipes.Err, O_CLOEXEC) != 0) {
    outcome.Failure = std::string("cannot make pipes: ") + std::strerror(errno);
    return outcome;
  }
  std::vector<std::string> words;
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::string where = directory;

  pid_t pid = ::fork();
  if (pid < 0) {
    outcome.Failure = std::string("cannot start ") + program + ": " + std::strerror(errno);
    return outcome;
  }
  if (pid == 0) StartChild(pipes, where.c_str(), argv.data(), limits.MaxFileBytes);

  CloseFd(pipes.In[0]);
  CloseFd(pipes.Out[1]);
  CloseFd(pipes.Err[1]);
  for (int fd : {pipes.In[1], pipes.Out[0], pipes.Err[0]}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

  line.Transparent = true;
  std::string toChild;
  bool outOpen = true, errOpen = true, ask = false;
  long long lastMoved = MonotonicMilliseconds();
  char buffer[16384];
  while (outOpen || errOpen) {
    if (line.Gone || HangupSignalled()) {
      // The other side may have hung up the moment its end was done: the
      // program gets its input's end and a moment to finish by itself.
      outcome.CarrierLost = true;
      break;
    }
    if (MonotonicMilliseconds() - lastMoved > limits.IdleMs) {
      outcome.TimedOut = true;
      ask = true;
      break;
    }
    struct pollfd p[4] = {};
    int n = 0;
    int lineAt = -1, outAt = -1, errAt = -1, inAt = -1;
    if (toChild.size() < RelayHold && line.ReadFd >= 0) {
      lineAt = n;
      p[n++] = {line.ReadFd, POLLIN, 0};
    }
    if (outOpen && PendingOutput(line) < RelayHold) {
      outAt = n;
      p[n++] = {pipes.Out[0], POLLIN, 0};
    }
    if (errOpen) {
      errAt = n;
      p[n++] = {pipes.Err[0], POLLIN, 0};
    }
    if (!toChild.empty() && pipes.In[1] >= 0) {
      inAt = n;
      p[n++] = {pipes.In[1], POLLOUT, 0};
    }
    // The line's own pending output is written on every turn below; when
    // it is what holds things up, the wait is short.
    int waitMs = PendingOutput(line) > 0 ? 10 : 100;
    int ready = ::poll(p, static_cast<nfds_t>(n), waitMs);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      if (lineAt >= 0 && p[lineAt].revents != 0) {
        line.Stale = true;
        PollCallerLine(line);
        std::size_t before = toChild.size();
        TakeCallerLineInput(line, toChild);
        if (toChild.size() != before) lastMoved = MonotonicMilliseconds();
      }
      if (outAt >= 0 && p[outAt].revents != 0) {
        ssize_t got = ::read(pipes.Out[0], buffer, sizeof buffer);
        if (got > 0) {
          SendCallerLineBytes(line, std::string_view(buffer, static_cast<std::size_t>(got)));
          lastMoved = MonotonicMilliseconds();
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
          outOpen = false;
        }
      }
      if (errAt >= 0 && p[errAt].revents != 0) {
        ssize_t got = ::read(pipes.Err[0], buffer, sizeof buffer);
        if (got > 0) {
          outcome.Messages.append(buffer, static_cast<std::size_t>(got));
          if (outcome.Messages.size() > MessagesKept)
            outcome.Messages.erase(0, outcome.Messages.size() - MessagesKept);
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
          errOpen = false;
        }
      }
      if (inAt >= 0 && p[inAt].revents != 0) {
        ssize_t put = ::write(pipes.In[1], toChild.data(), toChild.size());
        if (put > 0) {
          toChild.erase(0, static_cast<std::size_t>(put));
        } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
          // The child stopped reading: what it is sent now goes nowhere.
          CloseFd(pipes.In[1]);
          toChild.clear();
        }
      }
    }
    PumpCallerLine(line);
  }
  // With its output closed it has ended or is about to; otherwise it is
  // ended here.
  if (!ask && !outcome.CarrierLost) FlushCallerLine(line);
  // Its output stays open (and unread: a pipe holds what it may still
  // say) until it has ended, so that a last write does not kill it.
  CloseFd(pipes.In[1]);
  bool ended = false;
  int status = EndChild(pid, ask ? 0 : outcome.CarrierLost ? 3000 : 5000, ended);
  ended = ended && !ask;
  line.Transparent = false;
  line.Input.clear();
  line.InputHead = 0;

  outcome.Started = !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
  if (!outcome.Started) outcome.Failure = program + " was not found";
  outcome.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // A program that ended by itself with 0 finished its transfer, even when
  // the caller hung up straight after.
  outcome.Completed = ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return outcome;
}

}  // namespace platform
