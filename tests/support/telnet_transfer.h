// A file transfer program on the caller's side of a telnet connection, as a
// telnet client runs one: its output with IAC doubled onto the socket, the
// socket's bytes with telnet commands taken out into it.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Runs `words` (program and arguments) in `directory` against `socket`
// until it ends; its exit status, or -1 when a signal ended it.
int RunTransferOverTelnet(int socket, const std::vector<std::string>& words, const std::string& directory);

// The same for a descriptor that needs no telnet (a terminal's other end).
int RunTransferOn(int fd, const std::vector<std::string>& words, const std::string& directory);

}  // namespace testsupport
