#include "support/telnet_transfer.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace testsupport {

namespace {

[[noreturn]] void Exec(const std::vector<std::string>& words, const std::string& dir) {
  if (::chdir(dir.c_str()) != 0) ::_exit(126);
  std::vector<char*> argv;
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  ::_exit(127);
}

// The caller's side of a telnet connection: the program's bytes with IAC
// doubled onto the socket, and the socket's bytes with telnet commands
// taken out into the program.
[[noreturn]] void TelnetCaller(int socket, const std::vector<std::string>& words, const std::string& dir) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) ::_exit(126);
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]), ::close(socket);
    Exec(words, dir);
  }
  ::close(in[0]);
  ::close(out[1]);
  int state = 0;  // 0 data, 1 after IAC, 2 option byte, 3 in SB, 4 IAC in SB
  char buffer[8192];
  for (bool open = true; open;) {
    struct pollfd p[2] = {{socket, POLLIN, 0}, {out[0], POLLIN, 0}};
    if (::poll(p, 2, 1000) <= 0) continue;
    if (p[0].revents) {
      ssize_t n = ::read(socket, buffer, sizeof buffer);
      if (n <= 0) break;
      std::string data;
      for (ssize_t i = 0; i < n; ++i) {
        auto c = static_cast<unsigned char>(buffer[i]);
        switch (state) {
          case 0: if (c == 0xFF) state = 1; else data += static_cast<char>(c); break;
          case 1: state = c == 0xFF ? (data += '\xFF', 0) : c >= 0xFB ? 2 : c == 0xFA ? 3 : 0; break;
          case 2: state = 0; break;
          case 3: if (c == 0xFF) state = 4; break;
          default: state = c == 0xF0 ? 0 : 3; break;
        }
      }
      if (!data.empty() && ::write(in[1], data.data(), data.size()) < 0) break;
    }
    if (p[1].revents) {
      ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) {
        open = false;
        continue;
      }
      std::string data;
      for (ssize_t i = 0; i < n; ++i) {
        data += buffer[i];
        if (buffer[i] == '\xFF') data += '\xFF';
      }
      for (std::size_t at = 0; at < data.size();) {
        ssize_t put = ::write(socket, data.data() + at, data.size() - at);
        if (put <= 0) ::_exit(125);
        at += static_cast<std::size_t>(put);
      }
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 124);
}

int Status(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int RunTransferOverTelnet(int socket, const std::vector<std::string>& words, const std::string& directory) {
  pid_t child = ::fork();
  if (child == 0) TelnetCaller(socket, words, directory);
  return Status(child);
}

int RunTransferOn(int fd, const std::vector<std::string>& words, const std::string& directory) {
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(fd, 0);
    ::dup2(fd, 1);
    Exec(words, directory);
  }
  return Status(child);
}

}  // namespace testsupport
