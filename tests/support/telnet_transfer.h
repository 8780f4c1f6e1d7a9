// The caller's side of a telnet connection as callers have it: Debian's
// real `telnet` client on a pseudo-terminal, connected to a TCP port on the
// loopback, and file transfer programs (sz, rz) spliced in on that
// terminal as a terminal program runs them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

// A TCP port on 127.0.0.1 listening for one connection.
struct LoopbackListener {
  int Fd = -1;
  int Port = 0;
  LoopbackListener();
  ~LoopbackListener();
  // The next connection, or -1 when none comes within the time.
  int Accept(int timeoutMs = 10000);
};

// Whether the telnet client is installed.
bool HaveTelnetClient();

struct TelnetClient {
  int Master = -1;  // the terminal the client runs on: what it shows, what is typed
  pid_t Pid = -1;
  std::string Seen;
  // Starts `telnet -8` connecting to the port; without an escape character
  // (a transfer's bytes must reach the other side, whatever they are),
  // unless `escape` gives it Ctrl-] for its command line.
  explicit TelnetClient(int port, bool escape = false);
  ~TelnetClient();
  TelnetClient(const TelnetClient&) = delete;
  TelnetClient& operator=(const TelnetClient&) = delete;
  // Reads the terminal until `text` has arrived; false at the end or when
  // the time is up first.
  bool WaitFor(const std::string& text, int timeoutMs = 20000);
  void Type(const std::string& keys);
  // What the terminal shows for a moment, taken and dropped.
  void Drain(int ms = 500);
  // Through the client's own command line (started with `escape`): binary
  // mode off both ways (the client asks the server to stop it), then no
  // escape character.
  void LeaveBinaryMode();
};

// Runs `words` (program and arguments) in `directory` with its standard
// input and output on `fd` until it ends; its exit status, or -1 when a
// signal ended it.
int RunTransferOn(int fd, const std::vector<std::string>& words, const std::string& directory);

// The same spliced in on a terminal program's side, as a terminal program
// runs its transfers: the program on pipes, its bytes carried to and from
// `terminal` (the telnet client's terminal), which it never touches itself
// (sz and rz set the modes of a terminal they sit on, and those would be
// the client's). With `readOn`, the terminal goes on being read after the
// program ended, as a terminal shows whatever comes, until the process is
// killed; the status is then written to `statusFd` when the program ends.
int SpliceTransfer(int terminal, const std::vector<std::string>& words, const std::string& directory);
[[noreturn]] void SpliceTransferAndReadOn(int terminal, const std::vector<std::string>& words,
                                          const std::string& directory, int statusFd);

}  // namespace testsupport
