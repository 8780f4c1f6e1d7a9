// FOSSIL driver, emulated UART and the caller's side.
#include "terminal/linux_serial.h"

#include <algorithm>

#include "platform/console_tty.h"
#include "platform/dos_files.h"
#include "platform/process.h"
#include "terminal/port_table.h"
#include "terminal/terminal_state.h"

namespace terminal {

namespace {

platform::CallerLineDevice TheLine;
BuiltInFossil TheFossil;
EmulatedUart TheUart;
SerialCallerLine TheCallerLine;
bool LineOpen = false;

constexpr std::int32_t FossilRates[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};

char ParityOf(std::uint8_t bits) {
  switch (bits & 0x18) {
    case 0x18: return 'E';
    case 0x08: return 'O';
    default: return 'N';
  }
}

// Waits for the transmitter have a way out: the carrier gone, or nothing
// sent for 30 seconds (a missing CTS), which ends the session like a
// hang-up.
constexpr int TransmitWaitMs = 30000;

}  // namespace

std::uint16_t BuiltInFossil::Initialise(int, std::uint8_t& revision) {
  revision = 5;
  return 0x1954;
}

void BuiltInFossil::Deinitialise(int) { platform::FlushCallerLine(*Line); }

void BuiltInFossil::SetLineParameters(int, std::uint8_t parameters) {
  platform::SetCallerLineFormat(*Line, FossilRates[parameters >> 5], (parameters & 3) + 5, ParityOf(parameters),
                                (parameters & 4) ? 2 : 1);
}

void BuiltInFossil::DriverInfo(int, std::uint8_t& revision, std::string& id) {
  revision = 5;
  id = "VOREK Linux FOSSIL, revision 5";
}

std::uint16_t BuiltInFossil::Status(int) {
  platform::RefreshCallerLine(*Line);
  std::uint16_t ah = static_cast<std::uint16_t>(0x60 | (platform::CallerLineInputCount(*Line) == 0 ? 0 : 0x01));
  std::uint16_t al = static_cast<std::uint16_t>(0x08 | platform::CallerLineModemStatus(*Line));
  return static_cast<std::uint16_t>(ah << 8 | al);
}

bool BuiltInFossil::TransmitNoWait(int, std::uint8_t byte) {
  platform::SendCallerLineByte(*Line, byte);
  return true;
}

std::size_t BuiltInFossil::WriteBlock(int, std::string_view bytes) {
  platform::SendCallerLineBytes(*Line, bytes);
  return bytes.size();
}

std::uint8_t BuiltInFossil::Receive(int) { return platform::TakeCallerLineByte(*Line); }

// A byte reaches the receiver unless the driver has sent XOFF: the emulated
// caller honours flow control, so that a flood stays in the line (which
// then pushes back) instead of overrunning the receive ring.
bool EmulatedUart::ReceivedData() const {
  return !SerialPort.XoffSent && platform::CallerLineInputCount(*Line) > 0;
}

bool EmulatedUart::Pending() const {
  return ((Ier & 0x01) && ReceivedData()) || ((Ier & 0x02) && ThrePending) || ((Ier & 0x08) && MsrChanged);
}

std::uint8_t EmulatedUart::In(std::uint16_t port) {
  if (port == 0x21) return PicMaskValue;
  if (port == 0x20) return 0;
  switch (port & 7) {
    case 0:
      if (Lcr & 0x80) return Dll;
      return ReceivedData() ? platform::TakeCallerLineByte(*Line) : 0;
    case 1:
      return (Lcr & 0x80) ? Dlm : Ier;
    case 2:
      if ((Ier & 0x01) && ReceivedData()) return 0x04;
      if ((Ier & 0x02) && ThrePending) {
        ThrePending = false;
        return 0x02;
      }
      if ((Ier & 0x08) && MsrChanged) return 0x00;
      return 0x01;
    case 3:
      return Lcr;
    case 4:
      return Mcr;
    case 5:
      platform::RefreshCallerLine(*Line);
      return static_cast<std::uint8_t>(0x60 | (ReceivedData() ? 0x01 : 0));
    case 6: {
      std::uint8_t msr = platform::CallerLineModemStatus(*Line);
      MsrChanged = false;
      LastMsr = msr;
      return msr;
    }
    default:
      return 0;
  }
}

void EmulatedUart::Out(std::uint16_t port, std::uint8_t value) {
  if (port == 0x21) {
    PicMaskValue = value;
    return;
  }
  if (port == 0x20) return;  // end of interrupt
  switch (port & 7) {
    case 0:
      if (Lcr & 0x80) {
        Dll = value;
      } else {
        platform::SendCallerLineByte(*Line, value);
        ThrePending = true;
      }
      return;
    case 1:
      if (Lcr & 0x80) {
        Dlm = value;
      } else {
        if (!(Ier & 0x02) && (value & 0x02)) ThrePending = true;
        Ier = value;
      }
      return;
    case 3: {
      bool latched = Lcr & 0x80;
      Lcr = value;
      if (latched && !(value & 0x80)) {
        int divisor = Dlm << 8 | Dll;
        platform::SetCallerLineFormat(*Line, divisor ? 115200 / divisor : 115200, (value & 3) + 5, ParityOf(value),
                                      (value & 4) ? 2 : 1);
      }
      return;
    }
    case 4:
      Mcr = value;
      platform::SetCallerLineControl(*Line, value & 0x01, value & 0x02);
      return;
    default:
      return;
  }
}

void EmulatedUart::InstallHandler(int vector, void (*handler)()) {
  Irq = vector - 8;
  Handler = handler;
}

void EmulatedUart::RestoreHandler(int) { Handler = nullptr; }

void EmulatedUart::Service() {
  platform::RefreshCallerLine(*Line);
  std::uint8_t msr = platform::CallerLineModemStatus(*Line);
  if (msr != LastMsr) MsrChanged = true;
  LastMsr = msr;
  if (Handler == nullptr || !InterruptsOn || Irq < 0 || (PicMaskValue & (1 << Irq))) return;
  if (Pending()) Handler();
}

// The transmitter and clear-to-send are asked about once per block of
// output, not per byte: once they allowed a byte, the bytes after it go
// into the same block until it is written (a flush, or enough gathered).
// Carrier loss is seen when the block is written and at every key wait.
void SerialCallerLine::Send(std::uint8_t byte) {
  if (BlockOpen && !Line->Gone && platform::PendingOutput(*Line) < platform::CallerOutputFlushSize) {
    SendRemoteByte(byte);
    return;
  }
  BlockOpen = false;
  if (Uart != nullptr && SerialPort.PortOpen && !SerialPort.FossilActive) {
    Uart->Service();
    if (SerialPort.XoffReceived) HoldForXon();
  }
  if (!TransmitterReady() || !ClearToSend()) {
    Flush();
    long long start = platform::MonotonicMilliseconds();
    while (!TransmitterReady() || !ClearToSend()) {
      if (!terminal::CarrierDetected()) return;
      if (platform::MonotonicMilliseconds() - start >= TransmitWaitMs) {
        Line->Gone = true;
        return;
      }
      platform::SleepMilliseconds(100);
    }
  }
  SendRemoteByte(byte);
  BlockOpen = true;
}

// Within an open block the bytes go on together; the first byte past it
// asks the transmitter again, as Send does.
void SerialCallerLine::SendBlock(std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t pending = platform::PendingOutput(*Line);
    if (BlockOpen && !Line->Gone && pending < platform::CallerOutputFlushSize) {
      std::size_t n = std::min(bytes.size(), platform::CallerOutputFlushSize - pending);
      SendRemoteBlock(bytes.substr(0, n));
      bytes.remove_prefix(n);
      continue;
    }
    Send(static_cast<std::uint8_t>(bytes.front()));
    bytes.remove_prefix(1);
  }
}

// The caller sent XOFF (on the UART, where XON and XOFF are flow control
// and never keys): what is gathered goes out, then nothing more until XON.
// A lost XON must not freeze the session, so after the transmitter's wait
// output simply goes on; a hang-up ends the wait at once.
void SerialCallerLine::HoldForXon() {
  Flush();
  long long start = platform::MonotonicMilliseconds();
  while (SerialPort.XoffReceived) {
    if (!CarrierDetected()) return;
    long long waited = platform::MonotonicMilliseconds() - start;
    if (waited >= TransmitWaitMs) {
      SerialPort.XoffReceived = false;
      return;
    }
    // With the input buffer full the line stays readable and poll would
    // not wait: pause instead until the program reads again.
    int fd = platform::CallerLineInputCount(*Line) >= platform::CallerInputCapacity ? -1 : WaitFd();
    platform::WaitForInput(&fd, 1, fd < 0 ? 100 : static_cast<int>(std::min<long long>(TransmitWaitMs - waited, 1000)));
    Uart->Service();
  }
}

void SerialCallerLine::Flush() {
  platform::FlushCallerLine(*Line);
  BlockOpen = false;
}

void SerialCallerLine::Pump() {
  platform::PumpCallerLine(*Line);
  BlockOpen = false;
}

bool SerialCallerLine::ByteWaiting() {
  if (Uart != nullptr && SerialPort.PortOpen) Uart->Service();
  return RemoteByteWaiting();
}

std::uint8_t SerialCallerLine::ReadByte() {
  std::uint8_t byte = 0;
  ReadRemoteByte(byte);
  return byte;
}

bool SerialCallerLine::CarrierDetected() { return !Line->Gone && terminal::CarrierDetected(); }

int SerialCallerLine::WaitFd() const { return Line->Gone ? -1 : Line->ReadFd; }

bool SerialCallerLine::CarriesBinary() const { return platform::CallerLineBinary(*Line); }

platform::TransferOutcome SerialCallerLine::RunTransfer(const std::string& program,
                                                        const std::vector<std::string>& arguments,
                                                        const std::string& directory,
                                                        const platform::TransferLimits& limits) {
  Flush();
  // What the port's receive ring holds came before the transfer.
  while (ByteWaiting()) ReadByte();
  return platform::RunLineTransfer(*Line, program, arguments, directory, limits);
}

bool OpenCallerSide(int port, std::int32_t rate, const std::string& lineName, bool useFossil, std::string* failure) {
  std::string reason;
  if (!platform::OpenCallerLineDevice(lineName, TheLine, reason)) {
    if (failure != nullptr) {
      std::string name = lineName.empty() ? std::string("stdio") : lineName;
      std::string path = name.rfind("fd:", 0) == 0 || name == "stdio" ? name : platform::ResolvePath(name);
      *failure = path + ": " + reason;
    }
    return false;
  }
  LineOpen = true;
  TheFossil.Line = &TheLine;
  TheUart = EmulatedUart{};
  TheUart.Line = &TheLine;
  TheCallerLine.Line = &TheLine;
  TheCallerLine.Uart = &TheUart;
  SerialPort.Fossil = &TheFossil;
  SerialPort.Bus = &TheUart;
  SerialPort.UseFossil = useFossil;
  if (!OpenPort(port, rate, 'N', 8, 1)) {
    CloseCallerSide();
    if (failure != nullptr) *failure = lineName + ": the port could not be set to " + std::to_string(rate) + " bps";
    return false;
  }
  CallerPort.Open = true;
  CallerPort.FossilActive = SerialPort.FossilActive;
  CallerPort.FossilLevel = SerialPort.FossilLevel;
  CallerPort.FossilIdText = SerialPort.FossilIdText.c_str();
  SetCallerLine(&TheCallerLine);
  return true;
}

void CloseCallerSide() {
  if (!LineOpen) return;
  ClosePort(false);
  platform::CloseCallerLineDevice(TheLine);
  LineOpen = false;
  if (CurrentCallerLine() == &TheCallerLine) SetCallerLine(nullptr);
}

bool CallerSideIsStdout() { return LineOpen && platform::CallerLineIsStdout(TheLine); }

}  // namespace terminal
