// A caller on the line, each kind of line: standard input and output (the
// host hands over a pseudo-terminal), a socket speaking telnet, and a
// serial device (a pseudo-terminal standing in for one).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "support/demo_bbs.h"
#include "support/pty_session.h"
#include "support/remote_caller.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using testsupport::PtySession;
using testsupport::ReadFile;
using testsupport::WriteFile;

std::string RemoteDropFile(const std::string& callerRate = "TRUE", const std::string& locked = "38400") {
  testsupport::DropCaller caller;
  caller.CallerRate = callerRate;
  caller.LockedRate = locked;
  return testsupport::DropFileText(caller);
}

using testsupport::CallerEnd;

class RemoteSession : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(bbs_.DropFile(), RemoteDropFile()); }
  void UseLine(const std::string& lineName) {
    std::string config = ReadFile(bbs_.Node() + "/VOREK.CFG");
    WriteFile(bbs_.Node() + "/VOREK.CFG", config + "comport.1=" + lineName + "\r\n");
  }
  testsupport::RunOptions Options(int inherit = -1) {
    testsupport::RunOptions options;
    options.Arguments = {bbs_.DropFile()};
    options.Directory = bbs_.Node();
    options.Environment = {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}, {"VOREK_DRIVE_C", bbs_.Drive()}};
    options.InheritFd = inherit;
    return options;
  }
  // A caller on a socket that the program gets as descriptor 3; pair[0] is
  // the caller's end.
  void SocketCaller(int pair[2]) {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    fcntl(pair[0], F_SETFD, FD_CLOEXEC);
    UseLine("fd:3");
  }
  // Full colour accepted, at the main menu.
  static void ToMainMenu(CallerEnd& caller) {
    ASSERT_TRUE(caller.WaitFor("FULL COLOR? ")) << caller.Seen;
    caller.Type("y");
    ASSERT_TRUE(caller.WaitFor("Enter Command:"));
  }
  // The end of every remote session: the files are written.
  void ExpectFilesWritten() {
    EXPECT_NE(ReadFile(bbs_.DropFile()).find("John Smith\r\n"), std::string::npos);
    std::string log = ReadFile(bbs_.Node() + "/ZOT_ERR.LOG");
    EXPECT_NE(log.find("Exitcode=0 at 0000:0000\r\n"), std::string::npos) << log;
  }
  testsupport::DemoBbs bbs_;
};

TEST_F(RemoteSession, StandardInputAndOutputLine) {
  PtySession session(VOREK_BIN, Options());  // the pseudo-terminal is the caller's
  ASSERT_TRUE(session.WaitForText("Welcome John Smith, to VOREK!")) << session.Screen();
  EXPECT_EQ(session.Output().find("Looking for"), std::string::npos);  // nothing local reaches the caller
  EXPECT_EQ(session.Output().find("Sysop\u2502"), std::string::npos);   // nor the status line
  session.Type("y");
  ASSERT_TRUE(session.WaitForText("Enter Command:")) << session.Screen();
  session.Signal(SIGHUP);  // the host saw the caller drop
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_EQ(session.Output().find("Thank you"), std::string::npos);
  ExpectFilesWritten();
}

// A caller on a UTF-8 terminal sees the same characters a code page 437
// caller sees; a code page 437 caller gets the very same bytes as before.
TEST_F(RemoteSession, Utf8CallerSeesTheSameCharacters) {
  std::string rule;  // the double rule under "Program Credits", as a UTF-8 screen shows it
  for (int i = 0; i < 25; ++i) rule += "\u2550";
  for (bool utf8 : {false, true}) {
    testsupport::RunOptions options = Options();
    options.Environment["VOREK_CHARSET"] = utf8 ? "utf-8" : "cp437";
    PtySession session(VOREK_BIN, options);
    ASSERT_TRUE(session.WaitForText("FULL COLOR?")) << session.Screen();
    session.Type("y");
    ASSERT_TRUE(session.WaitForText("Enter Command:"));
    session.Type("^");
    ASSERT_TRUE(session.WaitForText("Program Credits")) << session.Screen();
    if (utf8) {
      EXPECT_NE(session.Screen().find(rule), std::string::npos) << session.Screen();
      EXPECT_EQ(session.Output().find("\xCD\xCD"), std::string::npos);
    } else {
      EXPECT_NE(session.Output().find(std::string(25, '\xCD')), std::string::npos);  // the bytes as they are
    }
    session.Signal(SIGHUP);
    EXPECT_EQ(session.WaitForExit(), 0);
  }
}

TEST_F(RemoteSession, SocketSpeakingTelnet) {
  int pair[2];
  ASSERT_NO_FATAL_FAILURE(SocketCaller(pair));
  PtySession console(VOREK_BIN, Options(pair[1]));  // the sysop's console
  close(pair[1]);
  CallerEnd caller{pair[0], {}};
  ASSERT_TRUE(caller.WaitFor("FULL COLOR? ")) << caller.Seen;
  EXPECT_EQ(caller.Seen.find("Looking for"), std::string::npos);
  // Telnet negotiation, split across writes, and CR NUL as the terminal's Enter.
  caller.Type("\xFF\xFB");
  caller.Type("\x01\xFF\xFA\x18\x01\xFF\xF0" "n");
  ASSERT_TRUE(caller.WaitFor("Enter Command:")) << caller.Seen;
  caller.Type("q");
  ASSERT_TRUE(caller.WaitFor("Quit Vorek? "));
  caller.Type("\r");
  caller.Type(std::string("\0", 1));  // the rest of a CR NUL: not a second key
  ASSERT_TRUE(caller.WaitFor("Enter Command:"));
  EXPECT_TRUE(console.WaitForText("Conference #2")) << console.Output().substr(console.Output().size() > 3000 ? console.Output().size() - 3000 : 0);  // the console mirrors the session
  EXPECT_NE(console.Row(25).find("John Smith\u2502Springfield\u2502SEC: 10\u2502User\u2502FOSSIL\u2502DCE:38400"),
            std::string::npos)
      << console.Row(25);
  EXPECT_NE(console.Output().find("FOSSIL Initialized: VOREK Linux FOSSIL, revision 5"), std::string::npos);
  caller.Seen.clear();
  shutdown(pair[0], SHUT_WR);  // the caller hangs up
  EXPECT_EQ(console.WaitForExit(), 0);
  caller.Drain();
  EXPECT_EQ(caller.Seen.find("Thank you"), std::string::npos);
  close(pair[0]);
  ExpectFilesWritten();
}

// The kilobytes of the process's peak resident set.
long PeakKilobytes(pid_t pid) {
  std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  auto at = status.find("VmHWM:");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// Keys as fast as the caller's side takes them, reading what comes back
// on the line and on the sysop's console.
void Flood(CallerEnd& caller, PtySession& console, char key, std::size_t count) {
  fcntl(caller.Fd, F_SETFL, fcntl(caller.Fd, F_GETFL) | O_NONBLOCK);
  std::string keys(4096, key);
  char buffer[65536];
  for (std::size_t sent = 0; sent < count;) {
    ssize_t n = write(caller.Fd, keys.data(), std::min(keys.size(), count - sent));
    if (n > 0) sent += static_cast<std::size_t>(n);
    while (read(caller.Fd, buffer, sizeof buffer) > 0) {
    }
    console.WaitForText("\x01", 5);
  }
  fcntl(caller.Fd, F_SETFL, fcntl(caller.Fd, F_GETFL) & ~O_NONBLOCK);
}

// A flood of keys: what is taken in stays bounded, and the output made
// while keys are still waiting is written as it goes, not gathered up.
TEST_F(RemoteSession, FloodOfKeysKeepsMemoryBounded) {
  int pair[2];
  ASSERT_NO_FATAL_FAILURE(SocketCaller(pair));
  testsupport::RunOptions options = Options(pair[1]);
  // The sanitizer keeps freed memory for a while: keep that small, so that
  // what is measured is what the program holds.
  options.Environment["ASAN_OPTIONS"] = "quarantine_size_mb=1:malloc_context_size=2";
  PtySession console(VOREK_BIN, options);
  close(pair[1]);
  CallerEnd caller{pair[0], {}};
  ASSERT_NO_FATAL_FAILURE(ToMainMenu(caller));
  long before = PeakKilobytes(console.Pid());
  Flood(caller, console, 'X', 4 * 1024);  // each one redraws the menu
  caller.Seen.clear();
  caller.Type("^");
  for (int i = 0; i < 600 && caller.Seen.find("Program Credits") == std::string::npos; ++i) {
    caller.WaitFor("Program Credits", 100);
    console.WaitForText("\x01", 5);
  }
  ASSERT_NE(caller.Seen.find("Program Credits"), std::string::npos);
  long after = PeakKilobytes(console.Pid());
  // Gathered up until the keys ran out, the redraws came to some 12 MB.
  EXPECT_LT(after - before, 6 * 1024) << before << " kB before, " << after << " kB after";
  close(pair[0]);
  EXPECT_EQ(console.WaitForExit(), 0);
  ExpectFilesWritten();
}

// A caller who stops reading: the program's writes wait, but never beyond
// a hang-up signal; the session then ends as on carrier loss, with the drop
// file rewritten and the end logged.
TEST_F(RemoteSession, CallerWhoStopsReadingStillEndsOnASignal) {
  int pair[2];
  ASSERT_NO_FATAL_FAILURE(SocketCaller(pair));
  PtySession console(VOREK_BIN, Options(pair[1]));
  close(pair[1]);
  CallerEnd caller{pair[0], {}};
  ASSERT_NO_FATAL_FAILURE(ToMainMenu(caller));
  // Redraw after redraw, and never a byte read: the socket fills up.
  fcntl(pair[0], F_SETFL, O_NONBLOCK);
  std::string keys(2000, 'X');
  for (std::size_t sent = 0; sent < keys.size();) {
    ssize_t n = write(pair[0], keys.data() + sent, keys.size() - sent);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  usleep(1500 * 1000);
  console.Signal(SIGTERM);
  EXPECT_EQ(console.WaitForExit(10000), 0);
  close(pair[0]);
  ExpectFilesWritten();
}

// The transmitter is asked about once per block of output: a caller who
// drops while a screen is being sent still ends the session.
TEST_F(RemoteSession, CarrierLostMidScreenEndsTheSession) {
  int pair[2];
  ASSERT_NO_FATAL_FAILURE(SocketCaller(pair));
  PtySession console(VOREK_BIN, Options(pair[1]));
  close(pair[1]);
  CallerEnd caller{pair[0], {}};
  ASSERT_NO_FATAL_FAILURE(ToMainMenu(caller));
  caller.Type("^" "\r" "^" "\r" "^");  // screens in a row, and the caller gone in the middle
  close(pair[0]);
  EXPECT_EQ(console.WaitForExit(), 0);
  ExpectFilesWritten();
}

TEST_F(RemoteSession, SerialDevice) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  fcntl(master, F_SETFD, FD_CLOEXEC);  // only the test holds the caller's end
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  UseLine(name);  // VOREK opens the device by its name
  PtySession console(VOREK_BIN, Options());
  CallerEnd caller{master, {}};
  ASSERT_TRUE(caller.WaitFor("FULL COLOR? ")) << caller.Seen;
  EXPECT_NE(caller.Seen.find("Welcome \x1b[1;36mJohn Smith"), std::string::npos);  // ANSI to the caller
  caller.Type("y");
  ASSERT_TRUE(caller.WaitFor("Enter Command:"));
  caller.Type("^");
  ASSERT_TRUE(caller.WaitFor("Comport Info.....: COM1 is set at 38400 bps"));
  close(master);  // the line drops
  EXPECT_EQ(console.WaitForExit(), 0);
  close(slave);
  ExpectFilesWritten();
}

TEST_F(RemoteSession, LockedRateTooFastForTheFossilUsesTheUart) {
  WriteFile(bbs_.DropFile(), RemoteDropFile("FALSE", "57600"));
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  fcntl(pair[0], F_SETFD, FD_CLOEXEC);
  UseLine("fd:3:raw");
  PtySession console(VOREK_BIN, Options(pair[1]));
  close(pair[1]);
  CallerEnd caller{pair[0], {}};
  ASSERT_NO_FATAL_FAILURE(ToMainMenu(caller));
  caller.Type("^");
  ASSERT_TRUE(caller.WaitFor("Comport Info.....: COM1 is set at 57600 bps with IRQ=4")) << caller.Seen;
  EXPECT_TRUE(console.WaitForText("DTE:57600\u2502DCE:38400")) << console.Output().substr(console.Output().size() > 3000 ? console.Output().size() - 3000 : 0);
  EXPECT_NE(console.Output().find(" \u25A0 DTE Locked at 57,600 bps."), std::string::npos);
  EXPECT_EQ(console.Output().find("FOSSIL Allowed"), std::string::npos);
  close(pair[0]);
  EXPECT_EQ(console.WaitForExit(), 0);
  ExpectFilesWritten();
}

TEST_F(RemoteSession, LineThatCannotBeOpenedEndsWithCodeOne) {
  UseLine("/no/such/tty");
  testsupport::RunOptions options = Options();
  auto result = testsupport::RunProgram(VOREK_BIN, options);
  EXPECT_EQ(result.ExitCode, 1);
  // Said where the sysop looks: with the device and the system's reason.
  EXPECT_EQ(result.Out, "");
  EXPECT_NE(result.Err.find("VOREK: Unable to open port. (DTE=False)\nVOREK: COM1 is /no/such/tty: No such file or directory\n"),
            std::string::npos)
      << result.Err;
  EXPECT_NE(ReadFile(bbs_.Node() + "/ZOT_ERR.LOG").find("  Start-up failed: COM1 is /no/such/tty: No such file or directory\r\n"),
            std::string::npos);
}

}  // namespace
