// ZMODEM with the real sz and rz of lrzsz, run on a caller's line by the
// relay, against the same programs on the caller's side: across a
// pseudo-terminal and across a telnet socket (where the caller's side
// undoes and does the doubling of IAC bytes as a telnet client does).
#include "platform/line_transfer.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/telnet_transfer.h"
#include "support/temp_dir.h"

namespace {

using namespace platform;

bool Have(const char* program) {
  std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Every byte value, and runs of the bytes telnet and ZMODEM treat apart.
std::string Payload() {
  std::string bytes;
  for (int round = 0; round < 40; ++round)
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  bytes += std::string(3000, '\xFF') + std::string(500, '\x18') + std::string(500, '\r') + "\r\n\r\0\x11\x13";
  return bytes;
}


void Transfer(bool telnet, bool fromLine) {
  testsupport::TempDir ours, theirs;
  const std::string payload = Payload();
  testsupport::WriteFile((fromLine ? ours : theirs) / "PACKET.QWK", payload);

  int lineFd = -1, callerFd = -1;
  if (telnet) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    lineFd = pair[0];
    callerFd = pair[1];
  } else {
    // As a host runs a door: the door's line is the terminal, the caller
    // is behind the other end.
    ASSERT_EQ(::openpty(&callerFd, &lineFd, nullptr, nullptr, nullptr), 0);
  }
  std::vector<std::string> callerProgram =
      fromLine ? std::vector<std::string>{"rz", "-b", "-y", "-q"} : std::vector<std::string>{"sz", "-b", "-q", "PACKET.QWK"};
  pid_t caller = ::fork();
  ASSERT_GE(caller, 0);
  if (caller == 0) {
    ::close(lineFd);
    ::_exit(telnet ? testsupport::RunTransferOverTelnet(callerFd, callerProgram, theirs.Path().string())
                   : testsupport::RunTransferOn(callerFd, callerProgram, theirs.Path().string()));
  }
  ::close(callerFd);

  CallerLineDevice line;
  std::string reason;
  ASSERT_TRUE(OpenCallerLineDevice("fd:" + std::to_string(lineFd) + (telnet ? "" : ":raw"), line, reason)) << reason;
  EXPECT_EQ(line.Telnet, telnet);
  TransferLimits limits;
  limits.IdleMs = 20000;
  TransferOutcome outcome =
      fromLine ? RunLineTransfer(line, "sz", {"-b", "PACKET.QWK"}, ours.Path().string(), limits)
               : RunLineTransfer(line, "rz", {"-b", "-R", "-E"}, ours.Path().string(), limits);
  EXPECT_TRUE(outcome.Started) << outcome.Failure;
  EXPECT_TRUE(outcome.Completed) << outcome.Messages << " exit " << outcome.ExitStatus;
  EXPECT_FALSE(line.Transparent);
  CloseCallerLineDevice(line);
  int status = 0;
  ::waitpid(caller, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the caller's side ended with " << status;
  std::string arrived = testsupport::ReadFile((fromLine ? theirs : ours) / "PACKET.QWK");
  EXPECT_EQ(arrived.size(), payload.size());
  EXPECT_TRUE(arrived == payload) << "the bytes differ";
}

class LineTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Have("sz") || !Have("rz")) GTEST_SKIP() << "lrzsz's sz and rz are not installed";
  }
};

TEST_F(LineTransfer, PacketDownAndRepliesUpAcrossAPseudoTerminal) {
  Transfer(false, true);
  Transfer(false, false);
}

TEST_F(LineTransfer, PacketDownAndRepliesUpAcrossATelnetSocket) {
  Transfer(true, true);
  Transfer(true, false);
}

// A caller who hangs up mid-transfer ends the program at once; nothing
// waits for the idle limit.
TEST_F(LineTransfer, AHangUpEndsTheTransferProgram) {
  testsupport::TempDir ours;
  testsupport::WriteFile(ours / "PACKET.QWK", std::string(1 << 20, 'x'));
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  CallerLineDevice line;
  std::string reason;
  ASSERT_TRUE(OpenCallerLineDevice("fd:" + std::to_string(pair[0]), line, reason)) << reason;
  ::close(pair[1]);  // the caller is gone before the first byte
  TransferLimits limits;
  limits.IdleMs = 60000;
  TransferOutcome outcome = RunLineTransfer(line, "sz", {"-b", "PACKET.QWK"}, ours.Path().string(), limits);
  EXPECT_FALSE(outcome.Completed);
  EXPECT_TRUE(outcome.CarrierLost);
  CloseCallerLineDevice(line);
}

}  // namespace
