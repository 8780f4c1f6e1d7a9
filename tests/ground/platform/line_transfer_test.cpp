// ZMODEM with the real sz and rz of lrzsz, run on a caller's line by the
// relay, against the same programs on the caller's side: across a
// pseudo-terminal, and through Debian's telnet client on a TCP socket, in
// binary mode and in the text mode of a client that refuses binary.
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
#include <filesystem>
#include <string>
#include <vector>

#include "platform/console_tty.h"
#include "support/telnet_transfer.h"
#include "support/temp_dir.h"

namespace {

using namespace platform;

bool Have(const char* program) {
  std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Every byte value, and runs of the bytes telnet and ZMODEM treat apart:
// CR NUL, CR LF, IAC runs, CAN runs, and IAC on each side of every 1 KB
// subpacket's end.
std::string Payload() {
  std::string bytes;
  for (int round = 0; round < 40; ++round)
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  bytes += std::string(3000, '\xFF') + std::string(500, '\x18') + std::string(500, '\r') + "\r\n\r" +
           std::string(1, '\0') + "\x11\x13\r\n";
  bytes.resize((bytes.size() / 1024 + 2) * 1024, 'x');
  for (std::size_t at = 1024; at < bytes.size(); at += 1024) bytes[at - 1] = bytes[at] = '\xFF';
  return bytes;
}

// A member small enough to go in one subpacket, with the bytes that broke
// a plain telnet client's transfers.
const std::string Small = std::string("\r\0\r\n\xFF\xFF", 6) + "abc" + std::string("\r\0\xFF\xFF", 4);

// The program's line over a socket pair, the caller's side a terminal's
// other end (a pseudo-terminal, as a host's line is): no telnet.
void TransferOnATerminal(bool fromLine, const std::string& payload) {
  testsupport::TempDir ours, theirs;
  testsupport::WriteFile((fromLine ? ours : theirs) / "PACKET.QWK", payload);
  int lineFd = -1, callerFd = -1;
  ASSERT_EQ(::openpty(&callerFd, &lineFd, nullptr, nullptr, nullptr), 0);
  std::vector<std::string> callerProgram =
      fromLine ? std::vector<std::string>{"rz", "-b", "-y", "-q"} : std::vector<std::string>{"sz", "-b", "-q", "PACKET.QWK"};
  pid_t caller = ::fork();
  ASSERT_GE(caller, 0);
  if (caller == 0) {
    ::close(lineFd);
    ::_exit(testsupport::RunTransferOn(callerFd, callerProgram, theirs.Path().string()));
  }
  ::close(callerFd);
  CallerLineDevice line;
  std::string reason;
  ASSERT_TRUE(OpenCallerLineDevice("fd:" + std::to_string(lineFd) + ":raw", line, reason)) << reason;
  TransferLimits limits;
  limits.IdleMs = 20000;
  TransferOutcome outcome =
      fromLine ? RunLineTransfer(line, "sz", {"-b", "PACKET.QWK"}, ours.Path().string(), limits)
               : RunLineTransfer(line, "rz", {"-b", "-R", "-E"}, ours.Path().string(), limits);
  EXPECT_TRUE(outcome.Completed) << outcome.Messages << " exit " << outcome.ExitStatus;
  CloseCallerLineDevice(line);
  ::close(lineFd);
  int status = 0;
  ::waitpid(caller, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the caller's side ended with " << status;
  EXPECT_TRUE(testsupport::ReadFile((fromLine ? theirs : ours) / "PACKET.QWK") == payload) << "the bytes differ";
}

// The program's line a TCP socket from Debian's telnet client, binary mode
// agreed (as VOREK offers it) or, with `text`, refused by the client
// through its own command line: then both sides follow the text rules
// (CR goes as CR NUL) and every byte must still arrive.
void TransferThroughTelnet(bool text) {
  testsupport::LoopbackListener listener;
  testsupport::TelnetClient client(listener.Port, text);
  int lineFd = listener.Accept();
  ASSERT_GE(lineFd, 0) << "the telnet client did not connect";
  CallerLineDevice line;
  std::string reason;
  ASSERT_TRUE(OpenCallerLineDevice("fd:" + std::to_string(lineFd), line, reason)) << reason;
  ASSERT_TRUE(line.Telnet);
  FlushCallerLine(line);
  ASSERT_TRUE(client.WaitFor("Connected to", 5000)) << client.Seen;
  auto settle = [&line](bool binary) {
    for (int waited = 0; waited < 5000 && CallerLineBinary(line) != binary; waited += 20) {
      WaitForInput(&line.ReadFd, 1, 20);
      PollCallerLine(line);
      FlushCallerLine(line);
    }
  };
  settle(true);
  ASSERT_TRUE(CallerLineBinary(line)) << "binary mode was not agreed";
  if (text) {
    client.LeaveBinaryMode();
    settle(false);
    ASSERT_FALSE(TelnetBinaryIn(line));
    ASSERT_FALSE(TelnetBinaryOut(line));
  }
  client.Drain(200);

  for (const std::string& payload : {Payload(), Small}) {
    for (bool fromLine : {true, false}) {
      SCOPED_TRACE(std::string(text ? "text mode, " : "binary mode, ") + (fromLine ? "to the caller" : "from the caller") +
                   ", " + std::to_string(payload.size()) + " bytes");
      testsupport::TempDir ours, theirs;
      testsupport::WriteFile((fromLine ? ours : theirs) / "PACKET.QWK", payload);
      std::vector<std::string> callerProgram = fromLine ? std::vector<std::string>{"rz", "-b", "-y", "-q"}
                                                        : std::vector<std::string>{"sz", "-b", "-q", "PACKET.QWK"};
      // The caller's side: his program spliced in on the client's terminal
      // as a terminal program runs it, and the terminal read on after it (a
      // terminal shows whatever comes).
      int said[2];
      ASSERT_EQ(::pipe(said), 0);
      pid_t caller = ::fork();
      ASSERT_GE(caller, 0);
      if (caller == 0) testsupport::SpliceTransferAndReadOn(client.Master, callerProgram, theirs.Path().string(), said[1]);
      ::close(said[1]);
      TransferLimits limits;
      limits.IdleMs = 20000;
      TransferOutcome outcome =
          fromLine ? RunLineTransfer(line, "sz", {"-vv", "-b", "PACKET.QWK"}, ours.Path().string(), limits)
                   : RunLineTransfer(line, "rz", {"-b", "-R", "-E"}, ours.Path().string(), limits);
      EXPECT_TRUE(outcome.Completed) << outcome.Messages << " exit " << outcome.ExitStatus;
      if (fromLine) {
        EXPECT_EQ(SzBytesSent(outcome), static_cast<std::int64_t>(payload.size())) << "[" << outcome.Messages << "]";
      }
      EXPECT_FALSE(line.Transparent);
      EXPECT_FALSE(line.Gone);
      int status = -1;
      EXPECT_EQ(::read(said[0], &status, sizeof status), static_cast<ssize_t>(sizeof status));
      ::close(said[0]);
      EXPECT_EQ(status, 0) << "the caller's program ended with " << status;
      ::kill(caller, SIGKILL);
      ::waitpid(caller, nullptr, 0);
      std::string arrived = testsupport::ReadFile((fromLine ? theirs : ours) / "PACKET.QWK");
      EXPECT_EQ(arrived.size(), payload.size());
      EXPECT_TRUE(arrived == payload) << "the bytes differ";
      client.Drain(100);
    }
  }
  CloseCallerLineDevice(line);
  ::close(lineFd);
}

class LineTransfer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Have("sz") || !Have("rz")) GTEST_SKIP() << "lrzsz's sz and rz are not installed";
  }
};

TEST_F(LineTransfer, PacketDownAndRepliesUpAcrossAPseudoTerminal) {
  for (const std::string& payload : {Payload(), Small}) {
    TransferOnATerminal(true, payload);
    TransferOnATerminal(false, payload);
  }
}

TEST_F(LineTransfer, EveryByteCrossesTheTelnetClientInBinaryMode) {
  if (!testsupport::HaveTelnetClient()) GTEST_SKIP() << "the telnet client is not installed";
  TransferThroughTelnet(false);
}

// A client that will not do binary: VOREK speaks the text rules to it.
TEST_F(LineTransfer, EveryByteCrossesTheTelnetClientInTextMode) {
  if (!testsupport::HaveTelnetClient()) GTEST_SKIP() << "the telnet client is not installed";
  TransferThroughTelnet(true);
}

// sz ends well when the caller's side skips the file (he has one of that
// name): only its report of every byte sent tells that the file arrived.
TEST_F(LineTransfer, ASkippedFileIsNotAnArrivedOne) {
  testsupport::TempDir ours, theirs;
  testsupport::WriteFile(ours / "PACKET.QWK", Small);
  testsupport::WriteFile(theirs / "PACKET.QWK", "his own");
  int lineFd = -1, callerFd = -1;
  ASSERT_EQ(::openpty(&callerFd, &lineFd, nullptr, nullptr, nullptr), 0);
  pid_t caller = ::fork();
  ASSERT_GE(caller, 0);
  if (caller == 0) {
    ::close(lineFd);
    ::_exit(testsupport::RunTransferOn(callerFd, {"rz", "-b"}, theirs.Path().string()));
  }
  ::close(callerFd);
  CallerLineDevice line;
  std::string reason;
  ASSERT_TRUE(OpenCallerLineDevice("fd:" + std::to_string(lineFd) + ":raw", line, reason)) << reason;
  TransferLimits limits;
  limits.IdleMs = 20000;
  TransferOutcome outcome = RunLineTransfer(line, "sz", {"-b", "PACKET.QWK"}, ours.Path().string(), limits);
  EXPECT_TRUE(outcome.Completed);  // as sz has it
  EXPECT_TRUE(outcome.Skipped) << outcome.Messages;
  EXPECT_EQ(SzBytesSent(outcome), -2);
  CloseCallerLineDevice(line);
  ::close(lineFd);
  ::waitpid(caller, nullptr, 0);
  EXPECT_EQ(testsupport::ReadFile(theirs / "PACKET.QWK"), "his own");
}

// A receiver takes any number of files: the limit holds for them together,
// and the sender on the caller's side is told to stop.
TEST_F(LineTransfer, TheUploadLimitHoldsForAllFilesTogether) {
  testsupport::TempDir ours, theirs;
  std::vector<std::string> callerProgram = {"sz", "-b", "-q"};
  for (int i = 0; i < 12; ++i) {
    std::string name = "F" + std::to_string(i) + ".REP";
    testsupport::WriteFile(theirs / name, std::string(100 * 1024, static_cast<char>('a' + i)));
    callerProgram.push_back(name);
  }
  int lineFd = -1, callerFd = -1;
  ASSERT_EQ(::openpty(&callerFd, &lineFd, nullptr, nullptr, nullptr), 0);
  pid_t caller = ::fork();
  ASSERT_GE(caller, 0);
  if (caller == 0) {
    ::close(lineFd);
    ::setpgid(0, 0);  // his program with it, to be stopped together
    ::_exit(testsupport::RunTransferOn(callerFd, callerProgram, theirs.Path().string()));
  }
  ::setpgid(caller, caller);
  ::close(callerFd);
  CallerLineDevice line;
  std::string reason;
  ASSERT_TRUE(OpenCallerLineDevice("fd:" + std::to_string(lineFd) + ":raw", line, reason)) << reason;
  TransferLimits limits;
  limits.IdleMs = 20000;
  limits.MaxFileBytes = limits.MaxTotalBytes = 150 * 1024;
  TransferOutcome outcome = RunLineTransfer(line, "rz", {"-b", "-R", "-E"}, ours.Path().string(), limits);
  EXPECT_TRUE(outcome.OverLimit);
  EXPECT_FALSE(outcome.Completed);
  CloseCallerLineDevice(line);
  ::close(lineFd);
  // His sz may wait long for what the cancel told it: it is stopped here.
  ::kill(-caller, SIGKILL);
  ::waitpid(caller, nullptr, 0);
  std::uint64_t total = 0;
  for (const auto& entry : std::filesystem::directory_iterator(ours.Path())) total += entry.file_size();
  // No more than the limit and what the pipe and rz held at the last look.
  EXPECT_LE(total, 150u * 1024 + 200 * 1024);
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
