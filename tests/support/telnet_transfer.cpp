/*
 * Drives the caller's side of a loopback telnet session. A listener picks a free port, and a real
 * telnet client runs on a pseudo-terminal connected to it. Transfer programs are either run
 * straight on an accepted socket or spliced onto the client's terminal through pipes. Each process
 * started here is reaped through Status, and Splice's callers ignore SIGPIPE before it runs.
 */
#include "support/telnet_transfer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <cstdlib>
#include <string>
#include <vector>

namespace testsupport {

namespace {

// Exits 126 when the directory cannot be entered and 127 when execvp fails, the shell's codes for
// these cases.
[[noreturn]] void Exec(const std::vector<std::string>& words, const std::string& dir) {
  if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(126);
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

// Retries waitpid until it succeeds, then gives the exit code, or -1 when the child did not exit
// normally, for example when a signal ended it.
int Status(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

LoopbackListener::LoopbackListener() {
  Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A zeroed address has port 0, so bind lets the kernel choose a free port, which getsockname
  // then reads back into address.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (Fd < 0 || ::bind(Fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(Fd, 4) != 0 ||
      ::getsockname(Fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Port stays 0; a socket that was already opened is still closed by the destructor.
    ADD_FAILURE() << "no loopback port to listen on";
    return;
  }
  Port = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
  if (Fd >= 0) ::close(Fd);
}

int LoopbackListener::Accept(int timeoutMs) {
  pollfd p = {Fd, POLLIN, 0};
  // -1 on timeout or a poll error; otherwise the waiting connection is accepted, without
  // close-on-exec.
  if (::poll(&p, 1, timeoutMs) <= 0) return -1;
  return ::accept4(Fd, nullptr, nullptr, 0);
}

bool HaveTelnetClient() { return std::system("command -v telnet >/dev/null 2>&1") == 0; }

TelnetClient::TelnetClient(int port, bool escape) {
  // The child gets the pseudo-terminal as its controlling terminal; Master is the parent's side of
  // it.
  Pid = ::forkpty(&Master, nullptr, nullptr, nullptr);
  if (Pid == 0) {
    ::setenv("TERM", "ansi", 1);
    // Exec never returns, so the second call runs only without escape; -E leaves the client no
    // escape character, so no transferred byte is taken as a command.
    if (escape) Exec({"telnet", "-8", "-e", "^]", "127.0.0.1", std::to_string(port)}, "");
    Exec({"telnet", "-8", "-E", "127.0.0.1", std::to_string(port)}, "");
  }
  if (Pid < 0) ADD_FAILURE() << "no pseudo-terminal for the telnet client";
}

TelnetClient::~TelnetClient() {
  if (Pid > 0) {
    ::kill(Pid, SIGTERM);
    Status(Pid);
  }
  if (Master >= 0) ::close(Master);
}

bool TelnetClient::WaitFor(const std::string& text, int timeoutMs) {
  // Each turn counts one 20 ms slice, even when poll returns early with data, so the limit bounds
  // turns rather than clock time. Seen keeps what earlier calls read, so older output also
  // matches.
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    if (Seen.find(text) != std::string::npos) return true;
    pollfd p = {Master, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0) {
      char buffer[4096];
      ssize_t n = ::read(Master, buffer, sizeof buffer);
      // Zero or an error means the client has gone; only what was already read can still match.
      if (n <= 0) return Seen.find(text) != std::string::npos;
      Seen.append(buffer, static_cast<std::size_t>(n));
    }
  }
  return false;
}

void TelnetClient::Type(const std::string& keys) {
  ASSERT_EQ(::write(Master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

// The marker is not expected, so this reads for the whole time, appending everything to Seen.
void TelnetClient::Drain(int ms) { WaitFor("\x01never\x01", ms); }

void TelnetClient::LeaveBinaryMode() {
  // Clearing Seen makes each wait match only what follows that keystroke; a failed assertion
  // leaves only the lambda, so later steps still run.
  auto step = [this](const std::string& keys, const std::string& answer) {
    Seen.clear();
    Type(keys);
    ASSERT_TRUE(WaitFor(answer, 5000)) << Seen;
  };
  // \x1d is Ctrl-], the escape the client was given, which opens its command prompt.
  step("\x1d", "telnet> ");
  step("toggle binary\r", "ascii mode");
  step("\x1d", "telnet> ");
  step("set escape off\r", "escape character is 'off'");
  Drain(300);
}

namespace {

// In a process of its own: the program on pipes, carried to and from the
// terminal until its output ends; its status.
int Splice(int terminal, const std::vector<std::string>& words, const std::string& directory) {
  int in[2], out[2];
  // Returns 126 when a pipe cannot be made.
  if (::pipe(in) != 0 || ::pipe(out) != 0) return 126;
  pid_t program = ::fork();
  if (program == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]), ::close(terminal);
    Exec(words, directory);
  }
  ::close(in[0]);
  ::close(out[1]);
  // With the parent's write end of out closed, a read of 0 on out[0] means the program has closed
  // its output or exited.
  char buffer[8192];
  for (;;) {
    pollfd p[2] = {{terminal, POLLIN, 0}, {out[0], POLLIN, 0}};
    // A quiet second just polls again; the loop ends only when a read on either side gives 0 or
    // fails.
    if (::poll(p, 2, 1000) <= 0) continue;
    if (p[1].revents) {
      ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;  // the program's output ended: it is done
      // The terminal may take the chunk in parts; a failed write drops the rest of it.
      for (ssize_t at = 0; at < n;) {
        ssize_t put = ::write(terminal, buffer + at, static_cast<std::size_t>(n - at));
        if (put <= 0) break;
        at += put;
      }
    }
    if (p[0].revents) {
      ssize_t n = ::read(terminal, buffer, sizeof buffer);
      if (n <= 0) break;
      // A failed write, as after the program has exited with SIGPIPE ignored, is passed over.
      if (::write(in[1], buffer, static_cast<std::size_t>(n)) < 0) {
      }
    }
  }
  ::close(in[1]);
  ::close(out[0]);
  // in[1] is closed before reaping, so a program still reading sees the end of its input.
  return Status(program);
}

}  // namespace

int SpliceTransfer(int terminal, const std::vector<std::string>& words, const std::string& directory) {
  ::signal(SIGPIPE, SIG_IGN);
  // The child's exit status carries the program's, so a -1 from Status arrives as 255; -1 here
  // means the splicing child itself was ended by a signal.
  pid_t child = ::fork();
  if (child == 0) ::_exit(Splice(terminal, words, directory));
  return Status(child);
}

void SpliceTransferAndReadOn(int terminal, const std::vector<std::string>& words, const std::string& directory,
                             int statusFd) {
  ::signal(SIGPIPE, SIG_IGN);
  // The status goes out as raw int bytes before the terminal is read on, so the parent learns it
  // while this process still reads the terminal.
  int status = Splice(terminal, words, directory);
  if (::write(statusFd, &status, sizeof status) != sizeof status) ::_exit(1);
  char buffer[4096];
  while (::read(terminal, buffer, sizeof buffer) > 0) {
  }
  ::_exit(0);
}

int RunTransferOn(int fd, const std::vector<std::string>& words, const std::string& directory) {
  pid_t child = ::fork();
  // The program reads from and writes to fd, for example an accepted socket; its standard error is
  // left as it is.
  if (child == 0) {
    ::dup2(fd, 0);
    ::dup2(fd, 1);
    Exec(words, directory);
  }
  return Status(child);
}

}  // namespace testsupport
