#include "platform/caller_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "platform/console_tty.h"
#include "platform/process.h"
#include "platform/serial_rate.h"
#include "terminal/linux_serial.h"

namespace {

using namespace platform;

// A line over a socket pair, the program's end pair[1] (telnet unless
// `raw`), the caller's end pair[0].
void OpenSocketLine(int pair[2], CallerLineDevice& line, bool raw) {
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  std::string reason;
  ASSERT_TRUE(OpenCallerLineDevice("fd:" + std::to_string(pair[1]) + (raw ? ":raw" : ""), line, reason)) << reason;
}

TEST(CallerLine, TelnetOnASocket) {
  int pair[2];
  CallerLineDevice line;
  ASSERT_NO_FATAL_FAILURE(OpenSocketLine(pair, line, false));
  EXPECT_TRUE(line.Telnet);
  FlushCallerLine(line);
  char offer[32];
  ASSERT_EQ(read(pair[0], offer, sizeof offer), 15);  // the offers telnet servers make, and binary

  struct Chunk {
    std::string Bytes;
    std::string Taken;  // what the program has after it
  };
  for (const Chunk& c : std::initializer_list<Chunk>{
           {"ab", "ab"},
           {"\xFF\xFD", "ab"},  // IAC DO, its option still to come
           {"\x01" "c", "abc"},
           {"\xFF\xFA\x18\x01\xFF", "abc"},  // SB ... IAC, SE still to come
           {"\xF0" "d\xFF\xFF", "abcd\xFF"},  // IAC IAC is the byte 255
           {"\r\n" "e\r", "abcd\xFF\re\r"},
           {std::string("\0", 1) + "f", "abcd\xFF\re\rf"},  // CR NUL is one CR
       }) {
    ASSERT_EQ(write(pair[0], c.Bytes.data(), c.Bytes.size()), static_cast<ssize_t>(c.Bytes.size()));
    PollCallerLine(line);
    EXPECT_EQ(CallerLineInput(line), c.Taken);
  }
  for (char c : std::string("x\xFFy")) SendCallerLineByte(line, static_cast<std::uint8_t>(c));
  FlushCallerLine(line);
  char buffer[16];
  EXPECT_EQ(read(pair[0], buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(buffer, 4), "x\xFF\xFFy");
  SendCallerLineBytes(line, "\xFFz\xFF");  // a run the same way
  FlushCallerLine(line);
  EXPECT_EQ(read(pair[0], buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer, 5), "\xFF\xFFz\xFF\xFF");

  EXPECT_EQ(CallerLineModemStatus(line) & 0x80, 0x80);
  close(pair[0]);
  PollCallerLine(line);
  EXPECT_TRUE(line.Gone);  // the socket read 0: the carrier is gone
  EXPECT_EQ(CallerLineModemStatus(line) & 0x80, 0);
  close(pair[1]);
}

TEST(CallerLine, RawDescriptorAndBadSpecs) {
  int pair[2];
  CallerLineDevice line;
  ASSERT_NO_FATAL_FAILURE(OpenSocketLine(pair, line, true));
  EXPECT_FALSE(line.Telnet);
  ASSERT_EQ(write(pair[0], "\xFF\xFD\x01", 3), 3);
  PollCallerLine(line);
  EXPECT_EQ(CallerLineInput(line), "\xFF\xFD\x01");
  close(pair[0]);
  close(pair[1]);

  std::string reason;
  EXPECT_FALSE(OpenCallerLineDevice("fd:999", line, reason));
  EXPECT_FALSE(OpenCallerLineDevice("fd:x", line, reason));
  EXPECT_FALSE(OpenCallerLineDevice("/no/such/device", line, reason));
}

// What VOREK offers a telnet client, and how it answers: agreed options
// taken, others refused once, answers never answered.
TEST(CallerLine, TelnetNegotiation) {
  int pair[2];
  CallerLineDevice line;
  ASSERT_NO_FATAL_FAILURE(OpenSocketLine(pair, line, false));
  auto exchange = [&](const std::string& from) {
    if (!from.empty()) {
      EXPECT_EQ(write(pair[0], from.data(), from.size()), static_cast<ssize_t>(from.size()));
      PollCallerLine(line);
    }
    FlushCallerLine(line);
    char buffer[64];
    fcntl(pair[0], F_SETFL, O_NONBLOCK);
    ssize_t n = read(pair[0], buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  };
  // IAC WILL ECHO, IAC WILL SGA, IAC DO SGA, IAC WILL BINARY, IAC DO BINARY.
  EXPECT_EQ(exchange(""), std::string("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB\x00\xFF\xFD\x00", 15));
  struct Case {
    std::string From, Answer;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"\xFF\xFD\x01\xFF\xFD\x03\xFF\xFB\x03", ""},  // the client agrees: no answer to answers
           {std::string("\xFF\xFD\x00\xFF\xFB\x00", 6), ""},       // binary too
           {std::string("\xFF\xFE\x00", 3), std::string("\xFF\xFC\x00", 3)},  // DONT BINARY: we stop, and say so
           {std::string("\xFF\xFD\x00", 3), std::string("\xFF\xFB\x00", 3)},  // DO BINARY again: we do
           {"\xFF\xFD\x18", "\xFF\xFC\x18"},                // DO TERMINAL-TYPE: WONT
           {"\xFF\xFD\x18", ""},                              // asked again: refused once only
           {"\xFF\xFB\x1F", "\xFF\xFE\x1F"},                // WILL NAWS: DONT
           {"\xFF\xFC\x1F", ""},                              // its WONT to that: nothing
           {"\xFF\xFE\x01", "\xFF\xFC\x01"},                // DONT ECHO: we stop, and say so
           {"\xFF\xFD\x01", "\xFF\xFB\x01"},                // DO ECHO again: we do
           {"\xFF\xFC\x03", "\xFF\xFE\x03"},                // WONT SGA: acknowledged
           {"\xFF\xFC\x03", ""},
       })
    EXPECT_EQ(exchange(c.From), c.Answer) << c.From.size();
  EXPECT_EQ(CallerLineInputCount(line), 0u);  // none of it is a key
  close(pair[0]);
  close(pair[1]);
}

// A caller who floods keys: the line is read only while there is room, so
// what is taken in stays bounded and the rest waits in the socket; keys are
// taken in order, and output flushes on its own once a few kilobytes gather.
TEST(CallerLine, FloodsAreBoundedBothWays) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  fcntl(pair[0], F_SETFL, O_NONBLOCK);
  CallerLineDevice line;
  std::string reason;
  ASSERT_TRUE(OpenCallerLineDevice("fd:" + std::to_string(pair[1]) + ":raw", line, reason));
  std::string flood;
  for (int i = 0; i < 50000; ++i) flood += static_cast<char>('a' + i % 26);
  ASSERT_EQ(write(pair[0], flood.data(), flood.size()), static_cast<ssize_t>(flood.size()));
  std::string taken;
  while (taken.size() < flood.size()) {
    PollCallerLine(line);
    ASSERT_LE(CallerLineInputCount(line), CallerInputCapacity);
    ASSERT_GT(CallerLineInputCount(line), 0u);
    for (int i = 0; i < 1000 && CallerLineInputCount(line) > 0; ++i) taken += static_cast<char>(TakeCallerLineByte(line));
  }
  EXPECT_EQ(taken, flood);
  EXPECT_EQ(TakeCallerLineByte(line), 0);

  for (std::size_t i = 0; i < 3 * CallerOutputFlushSize; ++i) SendCallerLineByte(line, 'z');
  EXPECT_LT(PendingOutput(line), CallerOutputFlushSize);
  char buffer[65536];
  EXPECT_GE(read(pair[0], buffer, sizeof buffer), static_cast<ssize_t>(2 * CallerOutputFlushSize));
  CloseCallerLineDevice(line);
  close(pair[0]);
  close(pair[1]);
}

// Whatever stands between IAC SB and IAC SE is the telnet client's, never
// keys, however long it is (3,000 "E"s once opened message entry); keys
// come through again after IAC SE.
TEST(CallerLine, LongTelnetSubnegotiationNeverBecomesKeys) {
  int pair[2];
  CallerLineDevice line;
  ASSERT_NO_FATAL_FAILURE(OpenSocketLine(pair, line, false));
  std::string bytes = "\xFF\xFA\x18" + std::string(3000, 'E');
  ASSERT_EQ(write(pair[0], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  PollCallerLine(line);
  ASSERT_EQ(write(pair[0], "\xFF\xF0key", 5), 5);
  PollCallerLine(line);
  std::string input = CallerLineInput(line);
  EXPECT_EQ(input.find('E'), std::string::npos);
  EXPECT_EQ(input.substr(input.size() - 3), "key");
  close(pair[0]);
  close(pair[1]);
}

// A caller who stops reading: the write waits in poll, never in write(), so
// a hang-up signal ends it at once, and a line that takes nothing for the
// stall limit is gone (here the signal comes first).
TEST(CallerLine, WritesToAStalledCallerNeverBlock) {
  int pair[2];
  CallerLineDevice line;
  ASSERT_NO_FATAL_FAILURE(OpenSocketLine(pair, line, true));
  InstallHangupHandlers();
  pid_t self = getpid();
  pid_t signaller = fork();
  ASSERT_GE(signaller, 0);
  if (signaller == 0) {
    usleep(300 * 1000);
    kill(self, SIGTERM);
    _exit(0);
  }
  line.Output.assign(8 * 1024 * 1024, 'x');  // far more than the socket holds
  FlushCallerLine(line);
  EXPECT_TRUE(line.Gone);
  waitpid(signaller, nullptr, 0);
  ClearHangupSignal();
  CloseCallerLineDevice(line);
  close(pair[0]);
  close(pair[1]);
}

// A serial device: DTR must stay raised when the port closes (no HUPCL,
// also after its modes are put back), and a rate termios has no constant
// for runs exactly, not at the next lower one.
TEST(CallerLine, SerialDeviceKeepsDtrAndTakesExactRates) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  struct termios modes;
  ASSERT_EQ(tcgetattr(slave, &modes), 0);
  modes.c_cflag |= HUPCL;
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &modes), 0);
  CallerLineDevice line;
  std::string reason;
  ASSERT_TRUE(OpenCallerLineDevice(name, line, reason)) << reason;
  ASSERT_EQ(tcgetattr(slave, &modes), 0);
  EXPECT_EQ(modes.c_cflag & HUPCL, 0u);
  for (std::int32_t rate : {14400, 28800, 38400, 57600}) {
    SetCallerLineFormat(line, rate, 8, 'N', 1);
    EXPECT_EQ(ExactLineRate(slave), rate);
  }
  CloseCallerLineDevice(line);
  ASSERT_EQ(tcgetattr(slave, &modes), 0);
  EXPECT_EQ(modes.c_cflag & HUPCL, 0u);
  close(slave);
  close(master);
}

// A device is read without asking poll first: an idle line is not a
// hang-up, keys come in whole, and the caller's end closing is one.
TEST(CallerLine, IdleDeviceIsNotAHangUp) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  CallerLineDevice line;
  std::string reason;
  ASSERT_TRUE(OpenCallerLineDevice(name, line, reason)) << reason;
  close(slave);  // only the program's description is left
  PollCallerLine(line);
  EXPECT_FALSE(line.Gone);
  EXPECT_EQ(CallerLineModemStatus(line) & 0x80, 0x80);  // a pseudo-terminal has no modem lines: all up
  ASSERT_EQ(write(master, "ab", 2), 2);
  ASSERT_TRUE(WaitForInput(&line.ReadFd, 1, 1000));
  PollCallerLine(line);
  EXPECT_EQ(CallerLineInput(line), "ab");
  PollCallerLine(line);
  EXPECT_FALSE(line.Gone);
  close(master);
  WaitForInput(&line.ReadFd, 1, 1000);
  PollCallerLine(line);
  EXPECT_TRUE(line.Gone);
  CloseCallerLineDevice(line);
}

// Sending waits for the transmitter and clear-to-send, but not without end:
// with the carrier gone it gives up at once.
TEST(CallerLine, SendingStopsWaitingWhenTheCarrierIsGone) {
  struct DeadFossil : terminal::FossilDriver {
    int Sent = 0;
    std::uint16_t Initialise(int, std::uint8_t& r) override { return r = 5, 0x1954; }
    void Deinitialise(int) override {}
    void SetLineParameters(int, std::uint8_t) override {}
    void DriverInfo(int, std::uint8_t&, std::string&) override {}
    std::uint16_t Status(int) override { return 0x0000; }  // not ready, no carrier
    bool TransmitNoWait(int, std::uint8_t) override { return ++Sent, true; }
    std::uint8_t Receive(int) override { return 0; }
  } fossil;
  terminal::SerialPort = terminal::SerialPortState{};
  terminal::SerialPort.Fossil = &fossil;
  ASSERT_TRUE(terminal::OpenPort(1, 9600, 'N', 8, 1));
  CallerLineDevice device;
  terminal::SerialCallerLine line;
  line.Line = &device;
  line.Send('x');
  EXPECT_EQ(fossil.Sent, 0);
  EXPECT_FALSE(line.CarrierDetected());
  terminal::SerialPort = terminal::SerialPortState{};
}

// On the UART, XOFF from the caller holds output back until XON comes.
TEST(CallerLine, XoffFromTheCallerStopsAndXonResumesOutput) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  terminal::SerialPort = terminal::SerialPortState{};
  ASSERT_TRUE(terminal::OpenCallerSide(1, 9600, "fd:" + std::to_string(pair[1]) + ":raw", false));
  ASSERT_FALSE(terminal::SerialPort.FossilActive);
  terminal::CallerLine* line = terminal::CurrentCallerLine();
  auto readAll = [&] {
    std::string got;
    char buffer[256];
    for (ssize_t n; (n = recv(pair[0], buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) got.append(buffer, n);
    return got;
  };
  line->Send('a');
  line->Flush();
  EXPECT_EQ(readAll(), "a");

  ASSERT_EQ(write(pair[0], "\x13", 1), 1);
  std::string beforeXon;
  std::thread caller([&] {
    usleep(300 * 1000);
    beforeXon = readAll();  // the sender is holding: nothing came
    ASSERT_EQ(write(pair[0], "\x11", 1), 1);
  });
  line->Send('b');
  line->Flush();
  caller.join();
  EXPECT_EQ(beforeXon, "");
  EXPECT_EQ(readAll(), "b");
  EXPECT_FALSE(terminal::SerialPort.XoffReceived);
  EXPECT_FALSE(line->ByteWaiting());  // neither was a key

  terminal::CloseCallerSide();
  terminal::SerialPort = terminal::SerialPortState{};
  close(pair[0]);
  close(pair[1]);
}

// Status questions share one look at the line, but never across a wait or a
// write: a key that woke a wait is seen by the next question, or the wait
// would return at once, again and again.
TEST(CallerLine, StatusLooksAgainAfterAWaitOrAWrite) {
  int pair[2];
  CallerLineDevice line;
  ASSERT_NO_FATAL_FAILURE(OpenSocketLine(pair, line, true));
  RefreshCallerLine(line);
  ASSERT_EQ(write(pair[0], "a", 1), 1);
  ASSERT_TRUE(WaitForInput(&line.ReadFd, 1, 1000));
  RefreshCallerLine(line);
  EXPECT_EQ(CallerLineInput(line), "a");

  ASSERT_EQ(write(pair[0], "b", 1), 1);
  SendCallerLineByte(line, 'x');
  FlushCallerLine(line);
  RefreshCallerLine(line);
  EXPECT_EQ(CallerLineInput(line), "ab");
  char got = 0;
  EXPECT_EQ(read(pair[0], &got, 1), 1);

  close(pair[0]);  // hung up: seen after the wait that notices it
  WaitForInput(&line.ReadFd, 1, 1000);
  EXPECT_EQ(CallerLineModemStatus(line) & 0x80, 0);
  CloseCallerLineDevice(line);
  close(pair[1]);
}

}  // namespace

// Until a telnet client agrees to binary, each direction keeps the text
// rules: a CR goes out as CR NUL, and in a transfer the NUL the client puts
// after its CR is taken out (CR LF stays: those are two bytes of the file).
// Once it agrees, every byte passes as it is.
TEST(CallerLine, TelnetTextRulesUntilBinaryIsAgreed) {
  int pair[2];
  CallerLineDevice line;
  ASSERT_NO_FATAL_FAILURE(OpenSocketLine(pair, line, false));
  FlushCallerLine(line);
  char buffer[64];
  ASSERT_EQ(read(pair[0], buffer, sizeof buffer), 15);
  auto sent = [&](const std::string& bytes) {
    SendCallerLineBytes(line, bytes);
    FlushCallerLine(line);
    ssize_t n = read(pair[0], buffer, sizeof buffer);
    return std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
  };
  auto received = [&](const std::string& bytes) {
    EXPECT_EQ(write(pair[0], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    PollCallerLine(line);
    std::string taken;
    TakeCallerLineInput(line, taken);
    return taken;
  };
  EXPECT_FALSE(CallerLineBinary(line));
  EXPECT_EQ(sent("a\rb\r\n"), std::string("a\r\0b\r\0\n", 7));
  line.Transparent = true;
  EXPECT_EQ(received(std::string("\r\0x\r\ny\r", 7)), "\rx\r\ny\r");
  EXPECT_EQ(received(std::string("\0z", 2)), "z");  // the NUL of a CR that came in the last read

  // The client agrees to both directions: nothing is added or taken.
  EXPECT_EQ(received(std::string("\xFF\xFD\x00\xFF\xFB\x00", 6)), "");
  EXPECT_TRUE(CallerLineBinary(line));
  EXPECT_EQ(received(std::string("\r\0x", 3)), std::string("\r\0x", 3));
  line.Transparent = false;
  EXPECT_EQ(sent("a\rb"), "a\rb");
  close(pair[0]);
  close(pair[1]);
}
