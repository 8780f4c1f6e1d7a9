// The serial port driver against fakes of the FOSSIL driver and the UART
// bus that record what is asked of them.
#include "terminal/serial_port.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <vector>

namespace {

using namespace terminal;

// Initialise reports a driver by returning 0x1954, or 0 when Present is false; the init, deinit
// and parameter calls are logged in Calls in order.
struct FakeFossil : FossilDriver {
  bool Present = true;
  std::vector<std::string> Calls;
  std::uint16_t StatusValue = 0x6090;  // THRE, carrier, CTS
  std::deque<std::uint8_t> Incoming;
  std::string Sent;
  std::uint16_t Initialise(int port, std::uint8_t& revision) override {
    Calls.push_back("init " + std::to_string(port));
    revision = 5;
    return Present ? 0x1954 : 0;
  }
  void Deinitialise(int port) override { Calls.push_back("deinit " + std::to_string(port)); }
  void SetLineParameters(int, std::uint8_t parameters) override { Calls.push_back("params " + std::to_string(parameters)); }
  void DriverInfo(int, std::uint8_t& revision, std::string& id) override {
    revision = 5;
    id = "Fake FOSSIL";
  }
  // Status adds 0x0100 whenever Incoming holds a byte, on top of StatusValue.
  std::uint16_t Status(int) override {
    return static_cast<std::uint16_t>(StatusValue | (Incoming.empty() ? 0 : 0x0100));
  }
  bool TransmitNoWait(int, std::uint8_t byte) override {
    Sent += static_cast<char>(byte);
    return true;
  }
  // Receive pops without a check, so it must only be called while Incoming is not empty.
  std::uint8_t Receive(int) override {
    std::uint8_t b = Incoming.front();
    Incoming.pop_front();
    return b;
  }
};

// A 16450 as far as the driver sees it: registers, received bytes, and a
// log of every write.
struct FakeBus : UartBus {
  // Register offsets from Base as the fake uses them: +1 holds the enable bits, +2 reports the
  // pending interrupt, and bit 0x80 of +3 turns +0 from data into a plain register.
  std::uint16_t Base = 0x3F8;
  std::map<std::uint16_t, std::uint8_t> Registers;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> Writes;
  std::deque<std::uint8_t> Received;
  // Raised when enable bit 2 is newly set or a data byte is written, and cleared once +2 reports
  // it as 0x02.
  bool ThrePending = false;
  // With NoUart, offset +2 reads 0xFF, which OpenPort takes as no UART present.
  bool NoUart = false;
  void (*Handler)() = nullptr;

  // Offset +2 ranks received data (enable bit 1, code 0x04) above the transmit event (enable bit
  // 2, code 0x02), and otherwise returns 0x01; +0 pops a received byte only while bit 0x80 of +3
  // is clear, +5 and +6 are fixed, and anything else echoes the last write.
  std::uint8_t In(std::uint16_t port) override {
    if (NoUart && port == Base + 2) return 0xFF;
    std::uint8_t ier = Registers[static_cast<std::uint16_t>(Base + 1)];
    if (port == Base + 2) {
      if ((ier & 1) && !Received.empty()) return 0x04;
      if ((ier & 2) && ThrePending) {
        ThrePending = false;
        return 0x02;
      }
      return 0x01;
    }
    if (port == Base && !(Registers[static_cast<std::uint16_t>(Base + 3)] & 0x80) && !Received.empty()) {
      std::uint8_t b = Received.front();
      Received.pop_front();
      return b;
    }
    if (port == Base + 5) return 0x60;
    if (port == Base + 6) return 0xB0;
    return Registers[port];
  }
  // Each write is logged before it is applied; the enable-bit test reads the old register value,
  // so only a newly set bit 2 raises ThrePending.
  void Out(std::uint16_t port, std::uint8_t value) override {
    Writes.push_back({port, value});
    if (port == Base + 1 && (value & 2) && !(Registers[port] & 2)) ThrePending = true;
    if (port == Base && !(Registers[static_cast<std::uint16_t>(Base + 3)] & 0x80)) ThrePending = true;
    Registers[port] = value;
  }
  void InstallHandler(int, void (*handler)()) override { Handler = handler; }
  void RestoreHandler(int) override { Handler = nullptr; }
  void DisableInterrupts() override {}
  void EnableInterrupts() override {}

  // Bytes arrive: the interrupt runs.
  void Receive(const std::vector<std::uint8_t>& bytes) {
    // Each byte is queued and the installed handler runs at once, one call per byte; OpenPort must
    // have installed a handler first.
    for (std::uint8_t b : bytes) {
      Received.push_back(b);
      Handler();
    }
  }
  // Values written to one port, in the order they were written.
  std::vector<std::uint8_t> WrittenTo(std::uint16_t port) const {
    std::vector<std::uint8_t> values;
    for (auto [p, v] : Writes)
      if (p == port) values.push_back(v);
    return values;
  }
};

class SerialPortTest : public ::testing::Test {
 protected:
  // SerialPort is global state: reset it and point its Fossil and Bus at this test's fakes.
  void SetUp() override {
    SerialPort = SerialPortState{};
    SerialPort.Fossil = &fossil_;
    SerialPort.Bus = &bus_;
  }
  FakeFossil fossil_;
  FakeBus bus_;
};

// Port 7 clamps to 4 and 0 clamps to 1; the fake's Base is moved to the address the driver uses
// for port 4 so it answers there.
TEST_F(SerialPortTest, PortNumbersAreClamped) {
  fossil_.Present = false;
  bus_.Base = 0x2E8;
  ASSERT_TRUE(OpenPort(7, 9600, 'N', 8, 1));
  EXPECT_EQ(SerialPort.Port, 4);
  EXPECT_EQ(SerialPort.UartAddress, 0x2E8);
  EXPECT_EQ(SerialPort.InterruptLine, 3);
  // OpenPort changed the global state, so it is reset by hand before the second open.
  SerialPort = SerialPortState{};
  SerialPort.Fossil = &fossil_;
  SerialPort.Bus = &bus_;
  bus_.Base = 0x3F8;
  ASSERT_TRUE(OpenPort(0, 9600, 'N', 8, 1));
  EXPECT_EQ(SerialPort.Port, 1);
  EXPECT_EQ(SerialPort.UartAddress, 0x3F8);
}

// The driver's FOSSIL port is one less than the port given, so port 2 initialises as 1; 19200, N,
// 8, 1 gives the parameter byte 3.
TEST_F(SerialPortTest, FossilTakesItsRates) {
  ASSERT_TRUE(OpenPort(2, 19200, 'N', 8, 1));
  EXPECT_TRUE(SerialPort.FossilActive);
  EXPECT_EQ(fossil_.Calls, (std::vector<std::string>{"init 1", "params 3"}));
  EXPECT_EQ(SerialPort.FossilIdText, "Fake FOSSIL");
  EXPECT_EQ(FossilParameterByte(38400, 'E', 7, 2), 0x20 | 0x18 | 0x04 | 2);
  EXPECT_EQ(FossilParameterByte(2400, 'o', 8, 1), 0xA0 | 0x08 | 3);
}

// At 57600 the FOSSIL is deinitialised and the UART programmed directly: divisor 2 goes to +0
// while +3 is 0x83, then 0x03 clears bit 0x80 again; the last write to port 0x20 is 0x20.
TEST_F(SerialPortTest, RatesTheFossilCannotTakeGoToTheUart) {
  ASSERT_TRUE(OpenPort(1, 57600, 'N', 8, 1));
  EXPECT_FALSE(SerialPort.FossilActive);
  EXPECT_EQ(fossil_.Calls, (std::vector<std::string>{"init 0", "deinit 0"}));
  EXPECT_TRUE(SerialPort.PortOpen);
  EXPECT_EQ(bus_.WrittenTo(0x3F8), (std::vector<std::uint8_t>{2}));  // divisor low byte
  EXPECT_EQ(bus_.WrittenTo(0x3FB), (std::vector<std::uint8_t>{0x83, 0x03}));
  EXPECT_EQ(bus_.WrittenTo(0x3FC), (std::vector<std::uint8_t>{0x0B}));  // DTR, RTS, OUT2
  EXPECT_EQ(bus_.Registers[0x21] & 0x10, 0);                           // IRQ 4 unmasked
  EXPECT_EQ(bus_.WrittenTo(0x20).back(), 0x20);
}

// The divisor is 115200 over the rate: 9600 gives 12, 300 gives 384, 14400 gives 8. An unlisted
// rate takes 9600's 12, and rates outside 110..115200 are clamped first, so 1000000 gives 1 and 50
// gives 115200/110 = 1047.
TEST_F(SerialPortTest, Divisors) {
  EXPECT_EQ(UartDivisor(2000), 12);  // not in the table: 9600
  EXPECT_EQ(UartDivisor(9600), 12);
  EXPECT_EQ(UartDivisor(300), 384);
  EXPECT_EQ(UartDivisor(57600), 2);
  EXPECT_EQ(UartDivisor(14400), 8);
  EXPECT_EQ(UartDivisor(1000000), 1);  // clamped to 115200
  EXPECT_EQ(UartDivisor(50), 1047);    // clamped to 110
}

TEST_F(SerialPortTest, NoUartThere) {
  fossil_.Present = false;
  bus_.NoUart = true;
  EXPECT_FALSE(OpenPort(1, 9600, 'N', 8, 1));
  EXPECT_FALSE(SerialPort.PortOpen);
}

// 0x13 then 0x11 from the remote are consumed in the interrupt path, and the XON clears
// XoffReceived again.
TEST_F(SerialPortTest, XonXoffNeverReachTheReader) {
  fossil_.Present = false;
  ASSERT_TRUE(OpenPort(1, 2400, 'N', 8, 1));
  bus_.Receive({'a', 0x13, 'b', 0x11, 'c'});
  std::string got;
  std::uint8_t byte;
  while (ReadRemoteByte(byte)) got += static_cast<char>(byte);
  EXPECT_EQ(got, "abc");
  EXPECT_FALSE(SerialPort.XoffReceived);
}

// XOFF goes out when the count first reaches 3069 and again at exactly 3681, not for the bytes
// between or after; reading down to 1024 keeps XoffSent, and the read to 1023 sends XON.
TEST_F(SerialPortTest, FlowControlMarks) {
  fossil_.Present = false;
  ASSERT_TRUE(OpenPort(1, 2400, 'N', 8, 1));
  // Counts 0x13 bytes written to the data register, the bytes sent to the remote.
  auto xoffs = [&] {
    int n = 0;
    for (std::uint8_t v : bus_.WrittenTo(0x3F8)) n += v == 0x13;
    return n;
  };
  bus_.Receive(std::vector<std::uint8_t>(3068, 'x'));
  EXPECT_EQ(xoffs(), 0);
  bus_.Receive({'x'});  // 3069
  EXPECT_EQ(xoffs(), 1);
  bus_.Receive(std::vector<std::uint8_t>(611, 'x'));  // up to 3680
  EXPECT_EQ(xoffs(), 1);
  bus_.Receive({'x'});  // exactly 3681
  EXPECT_EQ(xoffs(), 2);
  bus_.Receive({'x'});
  EXPECT_EQ(xoffs(), 2);

  std::uint8_t byte;
  while (SerialPort.Count > 1024) ReadRemoteByte(byte);
  EXPECT_TRUE(SerialPort.XoffSent);
  ReadRemoteByte(byte);  // 1023 left: XON
  EXPECT_FALSE(SerialPort.XoffSent);
  EXPECT_EQ(bus_.WrittenTo(0x3F8).back(), 0x11);
}

// ClosePort(false) leaves 1 in port 0x3FC while ClosePort(true) writes 0; closing also sets bit
// 0x10 on port 0x21 again and removes the handler.
TEST_F(SerialPortTest, ClosingKeepsOrDropsDtr) {
  fossil_.Present = false;
  ASSERT_TRUE(OpenPort(1, 2400, 'N', 8, 1));
  ClosePort(false);
  EXPECT_EQ(bus_.WrittenTo(0x3FC).back(), 1);
  EXPECT_EQ(bus_.Registers[0x21] & 0x10, 0x10);
  EXPECT_EQ(bus_.Handler, nullptr);
  ASSERT_TRUE(OpenPort(1, 2400, 'N', 8, 1));
  ClosePort(true);
  EXPECT_EQ(bus_.WrittenTo(0x3FC).back(), 0);
}

// With the FOSSIL active, 0x6090 makes all three true; 0x6000 leaves ClearToSend true though
// carrier reads false; 0x0080 makes both TransmitterReady and ClearToSend false.
TEST_F(SerialPortTest, FossilStatusBits) {
  ASSERT_TRUE(OpenPort(1, 9600, 'N', 8, 1));
  EXPECT_TRUE(TransmitterReady());
  EXPECT_TRUE(ClearToSend());
  EXPECT_TRUE(CarrierDetected());
  fossil_.StatusValue = 0x6000;  // no carrier, no CTS: sending is not held up
  EXPECT_FALSE(CarrierDetected());
  EXPECT_TRUE(ClearToSend());
  fossil_.StatusValue = 0x0080;
  EXPECT_FALSE(TransmitterReady());
  EXPECT_FALSE(ClearToSend());
  // A byte in Incoming sets 0x0100 in Status, which RemoteByteWaiting reports before
  // ReadRemoteByte takes it.
  fossil_.Incoming = {'z'};
  std::uint8_t byte = 0;
  EXPECT_TRUE(RemoteByteWaiting());
  EXPECT_TRUE(ReadRemoteByte(byte));
  EXPECT_EQ(byte, 'z');
  SendRemoteByte('!');
  EXPECT_EQ(fossil_.Sent, "!");
}

}  // namespace
