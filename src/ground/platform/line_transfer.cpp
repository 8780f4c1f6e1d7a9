// The relay between a transfer program's pipes and the caller's line.
#include "platform/line_transfer.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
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

// The bytes of the regular files directly in `directory`.
std::uint64_t FilesSize(const std::string& directory) {
  std::uint64_t total = 0;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return 0;
  while (dirent* e = ::readdir(dir)) {
    struct stat st;
    if (::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
      total += static_cast<std::uint64_t>(st.st_size);
  }
  ::closedir(dir);
  return total;
}

// What a ZMODEM program on the other side takes for "stop": eight CANs,
// then backspaces over them should it be at a prompt.
constexpr std::string_view ZmodemAbort = "\x18\x18\x18\x18\x18\x18\x18\x18\x08\x08\x08\x08\x08\x08\x08\x08\x08\x08";
constexpr int SizeLookEveryMs = 250;

}  // namespace

std::int64_t SzBytesSent(const TransferOutcome& outcome) {
  const std::string& messages = outcome.Messages;
  if (outcome.Skipped || messages.find("skipped") != std::string::npos) return -2;
  std::size_t at = messages.rfind("Bytes Sent:");
  if (at == std::string::npos) return -1;
  std::size_t i = at + 11;
  while (i < messages.size() && messages[i] == ' ') ++i;
  std::int64_t value = 0;
  std::size_t digits = 0;
  for (; i < messages.size() && messages[i] >= '0' && messages[i] <= '9' && digits < 18; ++i, ++digits)
    value = value * 10 + (messages[i] - '0');
  if (digits == 0 || (i < messages.size() && messages[i] == '/')) return -1;
  return value;
}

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
  long long sizeLooked = lastMoved;
  std::uint64_t fromCaller = 0;
  char buffer[16384];
  while (outOpen || errOpen) {
    if (line.Gone || HangupSignalled()) {
      // The other side may have hung up the moment its end was done: the
      // program gets its input's end and a moment to finish by itself.
      outcome.CarrierLost = true;
      break;
    }
    long long now = MonotonicMilliseconds();
    if (now - lastMoved > limits.IdleMs) {
      outcome.TimedOut = true;
      ask = true;
      break;
    }
    if (limits.DeadlineMs > 0 && now >= limits.DeadlineMs) {
      outcome.OutOfTime = true;
      ask = true;
      break;
    }
    // The files can hold no more than what came from the caller: they are
    // looked at once that passed the limit, before every write onward.
    if (limits.MaxTotalBytes > 0 && fromCaller > limits.MaxTotalBytes &&
        (!toChild.empty() || now - sizeLooked >= SizeLookEveryMs)) {
      sizeLooked = now;
      if (FilesSize(where) > limits.MaxTotalBytes) {
        outcome.OverLimit = true;
        ask = true;
        break;
      }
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
    if (limits.DeadlineMs > 0) waitMs = static_cast<int>(std::clamp<long long>(limits.DeadlineMs - now, 0, waitMs));
    int ready = ::poll(p, static_cast<nfds_t>(n), waitMs);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      if (lineAt >= 0 && p[lineAt].revents != 0) {
        line.Stale = true;
        PollCallerLine(line);
        std::size_t before = toChild.size();
        TakeCallerLineInput(line, toChild);
        if (toChild.size() != before) lastMoved = MonotonicMilliseconds();
        fromCaller += toChild.size() - before;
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
          // What it says early (a file the receiver skipped) must not be
          // lost among the progress lines that follow.
          std::string seam = outcome.Messages.substr(outcome.Messages.size() - std::min<std::size_t>(16, outcome.Messages.size()));
          seam.append(buffer, static_cast<std::size_t>(got));
          if (seam.find("skipped") != std::string::npos) outcome.Skipped = true;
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
  // ended here, and the caller's side told to stop.
  if (ask && !outcome.CarrierLost && !line.Gone) {
    line.Transparent = false;
    SendCallerLineBytes(line, ZmodemAbort);
  }
  // (what the line does not take at once is not waited for: the time may
  // be up, and the caller may have stopped reading)
  if (ask) PumpCallerLine(line);
  else if (!outcome.CarrierLost) FlushCallerLine(line);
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
  // A receiver's files that grew past the limit in its last moment.
  if (limits.MaxTotalBytes > 0 && !outcome.OverLimit && FilesSize(where) > limits.MaxTotalBytes) {
    outcome.OverLimit = true;
    outcome.Completed = false;
  }
  return outcome;
}

}  // namespace platform
