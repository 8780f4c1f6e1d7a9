// The program file, directories, environment, signals and standard channels.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {
// Set only by OnHangup, from signal context; read by HangupSignalled and reset by
// ClearHangupSignal. It is volatile sig_atomic_t so the handler's store is seen by the code
// waiting in poll().
volatile std::sig_atomic_t HangupFlag = 0;

void OnHangup(int) { HangupFlag = 1; }

// Appends '/' unless the path already ends in one, so an empty path becomes "/".
std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}
}  // namespace

namespace {
// Empty until SetProgramInvocation stores a name; ProgramInvocation hands out a reference to it.
std::string Invocation;
}

void SetProgramInvocation(std::string name) { Invocation = std::move(name); }

const std::string& ProgramInvocation() { return Invocation; }

// readlink writes no terminating NUL, so the string is built from the count it returns. On failure
// an empty string comes back, and ProgramDirectory then finds no slash and falls back to the
// current directory.
std::string ProgramPath() {
  char buffer[4096];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

// stat follows the /proc link to the program file itself. The modification time is broken into
// local calendar fields with localtime_r, and false is returned only when stat fails.
bool ProgramFileInfo(std::uint64_t& size, FileStamp& stamp) {
  struct stat st;
  if (::stat("/proc/self/exe", &st) != 0) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  struct tm local;
  time_t t = st.st_mtime;
  ::localtime_r(&t, &local);
  stamp.Year = local.tm_year + 1900;
  stamp.Month = local.tm_mon + 1;
  stamp.Day = local.tm_mday;
  stamp.Hour = local.tm_hour;
  stamp.Minute = local.tm_min;
  // tm_sec may be 60 on a leap second; capping it keeps the field in 0..59.
  stamp.Second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return true;
}

// Keeps the trailing slash: "/usr/bin/prog" gives "/usr/bin/".
std::string ProgramDirectory() {
  std::string path = ProgramPath();
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return CurrentDirectory();
  return path.substr(0, slash + 1);
}

std::string CurrentDirectory() {
  char buffer[4096];
  // When getcwd fails (for example a path over 4096 bytes, or a removed directory), "./" stands
  // for the current directory.
  if (::getcwd(buffer, sizeof buffer) == nullptr) return "./";
  return WithSlash(buffer);
}

std::optional<std::string> GetEnvironment(const char* name) {
  // A variable that is set but empty gives an empty string, not nullopt.
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void InstallHangupHandlers() {
  struct sigaction action;
  // Zeroing the whole struct leaves sa_flags at 0, which is what keeps SA_RESTART off.
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnHangup;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait in poll() returns at once with EINTR.
  ::sigaction(SIGHUP, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  // Writing to a line the caller has dropped must fail, not kill us.
  std::signal(SIGPIPE, SIG_IGN);
  // A file-size limit (ulimit -f) must fail the write with EFBIG, which the
  // store reports and survives, rather than kill the session mid-store.
  std::signal(SIGXFSZ, SIG_IGN);
}

// Blocking these signals affects only the calling thread. The kernel then delivers them to a
// thread that leaves them unblocked.
void KeepSignalsFromThisThread() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGWINCH, SIGCHLD, SIGALRM}) sigaddset(&set, signal);
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool HangupSignalled() { return HangupFlag != 0; }

void ClearHangupSignal() { HangupFlag = 0; }

bool IsTerminal(Channel channel) { return ::isatty(static_cast<int>(channel)) == 1; }

// Two channels count as the same file when device and inode match; if either fstat fails the
// answer is false.
bool SameFile(Channel a, Channel b) {
  struct stat sa, sb;
  if (::fstat(static_cast<int>(a), &sa) != 0 || ::fstat(static_cast<int>(b), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {
// Loops until every byte is written. EINTR retries at once. EAGAIN comes from a non-blocking
// descriptor such as one from ReopenForNonBlockingWrites; it waits up to a second for POLLOUT,
// then tries again. Any other error, including EPIPE (SIGPIPE is ignored), returns false.
bool WriteFd(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        struct pollfd p = {fd, POLLOUT, 0};
        ::poll(&p, 1, 1000);
        continue;
      }
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}
}  // namespace

bool WriteChannel(Channel channel, std::string_view bytes) {
  return WriteFd(static_cast<int>(channel), bytes);
}

bool AnswerHelpOrVersion(const std::vector<std::string>& arguments, std::string_view usage,
                         std::string_view version) {
  // Only a lone argument after the program name is considered; "prog --help x" is not answered.
  if (arguments.size() != 2) return false;
  if (arguments[1] == "--help" || arguments[1] == "-h") {
    WriteChannel(Channel::StdOut, usage);
    return true;
  }
  if (arguments[1] == "--version") {
    WriteChannel(Channel::StdOut, version);
    return true;
  }
  return false;
}

int AnswerOptions(const std::vector<std::string>& arguments, std::string_view usage, std::string_view version,
                  int badCode) {
  if (AnswerHelpOrVersion(arguments, usage, version)) return 0;
  // A lone "-" or a first word not starting with '-' belongs to the program, giving -1.
  if (arguments.size() < 2 || arguments[1].size() < 2 || arguments[1][0] != '-') return -1;
  std::string name = arguments.empty() ? std::string("program") : arguments[0];
  // With no slash, npos + 1 wraps to 0 and the whole name is kept; "/usr/bin/x" gives "x".
  name = name.substr(name.find_last_of('/') + 1);
  WriteChannel(Channel::StdErr, name + ": unknown option " + arguments[1] + "\n" + std::string(usage));
  return badCode;
}

// Opening /proc/self/fd/N creates a new open file description, so O_NONBLOCK set on it leaves the
// shared one's flags alone. The device/inode check confirms the reopened file is the same one.
// Where /proc cannot reopen the target (a socket, for instance), open fails and -1 comes back.
int ReopenForNonBlockingWrites(int fd) {
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  int own = ::open(self.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  struct stat a, b;
  if (own >= 0 && ::fstat(own, &a) == 0 && ::fstat(fd, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
    return own;
  if (own >= 0) ::close(own);
  return -1;
}

bool WriteControllingTerminal(std::string_view bytes) {
  int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = WriteFd(fd, bytes);
  ::close(fd);
  return ok;
}

bool LocaleIsUtf8() {
  // The environment decides, as it does for every other terminal program.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    std::string text(value);
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text.find("utf-8") != std::string::npos || text.find("utf8") != std::string::npos;
  }
  return false;
}

bool RunCommandProcessor(const std::vector<std::string>& arguments) {
  std::string shell = "/bin/sh";
  // COMSPEC is looked at before SHELL, and the first non-empty one wins.
  for (const char* name : {"COMSPEC", "SHELL"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      shell = value;
      break;
    }
  }
  std::vector<char*> argv;
  argv.push_back(shell.data());
  // execvp takes non-const char*, so the arguments are copied into strings that stay alive until
  // exec.
  std::vector<std::string> copies = arguments;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // Ignored dispositions survive exec, so the shell gets the defaults back. Caught ones such as
    // OnHangup reset by themselves.
    std::signal(SIGPIPE, SIG_DFL);
    std::signal(SIGXFSZ, SIG_DFL);
    ::execvp(shell.c_str(), argv.data());
    // Exit status 127 marks a failed exec. A shell that itself exits 127 is reported the same way,
    // as not started.
    _exit(127);
  }
  int status = 0;
  // The handlers have no SA_RESTART, so a hang-up signal interrupts waitpid and it is called
  // again.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
}

std::uint64_t FreeMemoryBytes() {
  // _SC_AVPHYS_PAGES counts pages free now; 0 is returned when sysconf cannot tell.
  long pages = ::sysconf(_SC_AVPHYS_PAGES);
  long size = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && size > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size) : 0;
}

void SleepMilliseconds(int ms) {
  struct timespec remaining = {ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep stores the time left into `remaining`, so an interrupted sleep resumes with the rest
  // instead of starting over.
  while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
