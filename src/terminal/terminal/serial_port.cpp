// The serial port driver.
#include "terminal/serial_port.h"

#include "terminal/port_table.h"

namespace terminal {

// Drives the caller's serial line in one of two ways: through a FossilDriver, or by programming
// the UART and interrupt controller through a UartBus. Both interfaces are held in the shared
// SerialPort state. OpenPort tries the FOSSIL driver first and falls back to the UART, installing
// SerialInterrupt and calling SetLineParams. After that, every read, send and status call checks
// FossilActive first and otherwise uses UART registers. On the UART path the handler fills Ring at
// Head, ReadRemoteByte empties it at Tail, and XON/XOFF flags shared between them decide when
// flow-control bytes go out.
SerialPortState SerialPort;

namespace {

SerialPortState& P() { return SerialPort; }

// A register address is the port's base plus an offset, e.g. 0x3F8 + LineStatus (5) is 0x3FD.
std::uint16_t Reg(int offset) { return static_cast<std::uint16_t>(P().UartAddress + offset); }
constexpr int Data = 0, InterruptEnable = 1, InterruptId = 2, LineControl = 3, ModemControl = 4, LineStatus = 5,
              ModemStatus = 6;
// These are the 8259's command and mask ports; writing 0x20 to the command port ends the current
// interrupt.
constexpr std::uint16_t PicCommand = 0x20, PicMask = 0x21;
constexpr std::uint8_t EndOfInterrupt = 0x20;

struct RateCode {
  std::int32_t Rate;
  std::uint8_t Code;
  std::uint16_t Divisor;
};
// Divisors of the UART's 115200 base rate for the slow rates; 110 gets 1047, the whole part of
// 115200 / 110.
constexpr RateCode RateTable[] = {{110, 0x00, 1047}, {150, 0x20, 768}, {300, 0x40, 384}, {600, 0x60, 192},
                                  {1200, 0x80, 96},  {2400, 0xA0, 48}, {4800, 0xC0, 24}, {9600, 0xE0, 12}};

std::uint8_t ParityBits(char parity) {
  switch (parity) {
    case 'E': case 'e': return 0x18;
    case 'O': case 'o': return 0x08;
    case 'M': case 'm': return 0x20;
    case 'S': case 's': return 0x38;
    default: return 0;
  }
}

std::uint8_t DataBits(int dataBits) {
  int bits = dataBits - 5;
  // 5 to 8 data bits become codes 0 to 3; any other count is taken as 8.
  return static_cast<std::uint8_t>(bits < 0 || bits > 3 ? 3 : bits);
}

std::int32_t ClampRate(std::int32_t rate) { return rate < 110 ? 110 : rate > 115200 ? 115200 : rate; }

void SetInterruptEnable(std::uint8_t set, std::uint8_t clear) {
  UartBus& bus = *P().Bus;
  bus.Out(Reg(InterruptEnable), static_cast<std::uint8_t>((bus.In(Reg(InterruptEnable)) | set) & ~clear));
}

std::uint16_t FossilStatus() { return P().Fossil->Status(P().Port - 1); }

}  // namespace

void ResetSerialPort() {
  // The two interface pointers survive the reset; everything else, including the ring and the
  // flow-control flags, returns to its defaults.
  FossilDriver* fossil = SerialPort.Fossil;
  UartBus* bus = SerialPort.Bus;
  SerialPort = SerialPortState{};
  SerialPort.Fossil = fossil;
  SerialPort.Bus = bus;
}

std::uint8_t FossilParameterByte(std::int32_t rate, char parity, int dataBits, int stopBits) {
  std::uint8_t code = 0;
  switch (rate) {
    case 300: code = 2; break;
    case 600: code = 3; break;
    case 1200: code = 4; break;
    case 2400: code = 5; break;
    case 4800: code = 6; break;
    case 9600: code = 7; break;
    case 19200: code = 0; break;
    case 38400: code = 1; break;
    default: break;
  }
  std::uint8_t parityBits = (parity == 'E' || parity == 'e') ? 0x18 : (parity == 'O' || parity == 'o') ? 0x08 : 0;
  // The rate code goes in bits 5-7, parity in bits 3-4, 0x04 marks two stop bits, and the data-bit
  // code fills bits 0-1. For example, 2400, 'N', 8, 1 gives 5 << 5 | 3 = 0xA3. Rates not listed
  // get code 0, the same as 19200.
  return static_cast<std::uint8_t>(code << 5 | parityBits | (stopBits == 2 ? 0x04 : 0) | DataBits(dataBits));
}

std::uint16_t UartDivisor(std::int32_t rate) {
  rate = ClampRate(rate);
  // Rates are first clamped to 110..115200. Above 9600 the divisor is computed: 19200 gives 6,
  // 38400 gives 3 and 115200 gives 1.
  if (rate > 9600) return static_cast<std::uint16_t>(115200 / rate);
  for (const RateCode& r : RateTable)
    if (r.Rate == rate) return r.Divisor;
  return 12;  // a rate the table does not know runs at 9600
}

bool OpenPort(int port, std::int32_t rate, char parity, int dataBits, int stopBits) {
  SerialPortState& p = P();
  // Reopening first closes the UART port with DTR kept up.
  if (p.PortOpen) ClosePort(false);
  port = port < 1 ? 1 : port > 4 ? 4 : port;
  PortEntry entry = LookupPort(port);
  p.Port = port;
  p.UartAddress = entry.UartAddress;
  p.InterruptLine = entry.InterruptLine;
  p.LowAddressByte = static_cast<std::uint8_t>(entry.LowAddressByte);
  p.OpenedRate = rate;

  std::uint8_t revision = 0;
  // Only that answer counts as a FOSSIL driver being present, and `revision` is kept as its level.
  if (p.UseFossil && p.Fossil != nullptr && p.Fossil->Initialise(port - 1, revision) == 0x1954) {
    p.FossilActive = true;
    p.FossilLevel = revision;
    // The parameter byte can only express these eight rates. Any other rate releases the driver
    // and goes on to the UART path.
    switch (rate) {
      case 300: case 600: case 1200: case 2400: case 4800: case 9600: case 19200: case 38400:
        p.Fossil->SetLineParameters(port - 1, FossilParameterByte(rate, parity, dataBits, stopBits));
        p.Fossil->DriverInfo(port - 1, p.FossilLevel, p.FossilIdText);
        return true;
      default:
        p.Fossil->Deinitialise(port - 1);
        p.FossilActive = false;
        break;
    }
  }
  // An interrupt-identification register that reads 0xFF means nothing answers at that address.
  // When this fails, the port fields set above keep their new values.
  if (p.Bus == nullptr || p.Bus->In(Reg(InterruptId)) == 0xFF) return false;  // no UART there
  p.Bus->InstallHandler(8 + p.InterruptLine, SerialInterrupt);
  SetLineParams(rate, parity, dataBits, stopBits);
  p.PortOpen = true;
  return true;
}

// The line-control and divisor registers are programmed directly for every
// rate; the result is the rate, parity, data and stop bits asked for.
void SetLineParams(std::int32_t rate, char parity, int dataBits, int stopBits) {
  SerialPortState& p = P();
  UartBus& bus = *p.Bus;
  std::uint8_t format = static_cast<std::uint8_t>((ParityBits(parity) & 0x18) | (stopBits == 2 ? 0x04 : 0) |
                                                  DataBits(dataBits));
  std::uint16_t divisor = UartDivisor(rate);
  // While bit 0x80 is set, the data and interrupt-enable offsets reach the divisor's low and high
  // bytes. The divisor must therefore be written before the format byte clears that bit again.
  bus.Out(Reg(LineControl), static_cast<std::uint8_t>(0x80 | format));
  bus.Out(Reg(Data), static_cast<std::uint8_t>(divisor & 0xFF));
  bus.Out(Reg(InterruptEnable), static_cast<std::uint8_t>(divisor >> 8));
  // From here on, interrupts stay off while stale line status and data are read away, the port's
  // line is unmasked in the 8259 (a clear mask bit enables it) and the UART's interrupts are
  // enabled.
  bus.DisableInterrupts();
  bus.Out(Reg(LineControl), format);
  bus.In(Reg(LineStatus));
  bus.In(Reg(Data));
  bus.Out(PicMask, static_cast<std::uint8_t>(bus.In(PicMask) & ~(1u << p.InterruptLine)));
  bus.Out(Reg(ModemControl), 0x0B);  // DTR, RTS, OUT2
  bus.Out(Reg(InterruptEnable), 0x0F);
  bus.Out(PicCommand, EndOfInterrupt);
  bus.EnableInterrupts();
}

void SerialInterrupt() {
  SerialPortState& p = P();
  UartBus& bus = *p.Bus;
  // Interrupts are enabled again at once, so other interrupts can be taken while this loop runs.
  // The loop reads the identification register until its bit 0 says nothing is pending, then sends
  // a single end-of-interrupt.
  bus.EnableInterrupts();
  for (;;) {
    std::uint8_t id = bus.In(Reg(InterruptId));
    if (id & 0x01) break;  // nothing pending
    switch (id & 0x06) {
      case 0x04: {  // received data
        SetInterruptEnable(0x02, 0);
        std::uint8_t byte = bus.In(Reg(Data));
        // XON and XOFF from the caller only change XoffReceived and are never stored in the ring.
        if (p.XonXoffEnabled && byte == 0x11) {
          p.XoffReceived = false;
          SetInterruptEnable(0x02, 0);
          break;
        }
        if (p.XonXoffEnabled && byte == 0x13) {
          p.XoffReceived = true;
          break;
        }
        // While bit 0x02 of PortStatus is set, every received byte is dropped; ReadRemoteByte
        // clears the bit.
        if (p.PortStatus & 0x02) break;
        std::uint16_t next = static_cast<std::uint16_t>((p.Head + 1) % RingSize);
        // If Head caught up with Tail the ring would look empty, so one slot always stays unused
        // and the ring holds at most 4095 bytes.
        if (next == p.Tail) {
          p.PortStatus |= 0x02;  // full: dropped until the program reads
          break;
        }
        p.Ring[p.Head] = byte;
        p.Head = next;
        ++p.Count;
        // At HighMark (3069) one XOFF is owed; if the ring still fills to RepeatMark (3681),
        // another is owed. Enabling the transmitter-empty interrupt lets case 0x02 send it.
        if (p.XonXoffEnabled && p.Count >= HighMark && (!p.XoffSent || p.Count == RepeatMark)) {
          p.XoffOwed = true;
          SetInterruptEnable(0x02, 0);
        }
        break;
      }
      case 0x02: {  // transmitter empty
        // An owed XOFF waits until CTS and DSR are up, for whichever of the two is checked.
        // Otherwise the transmitter-empty interrupt is switched off until something enables it
        // again.
        bool signals = (!p.CheckCts || (bus.In(Reg(ModemStatus)) & 0x10)) &&
                       (!p.CheckDsr || (bus.In(Reg(ModemStatus)) & 0x20));
        if (p.XoffOwed && signals) {
          bus.Out(Reg(Data), 0x13);
          p.XoffOwed = false;
          p.XoffSent = true;
        } else {
          SetInterruptEnable(0, 0x02);
        }
        break;
      }
      case 0x06:  // line status
        // Keeps bits 1-4 of the line status register: the overrun, parity, framing and break bits.
        p.PortStatus = static_cast<std::uint8_t>(bus.In(Reg(LineStatus)) & 0x1E);
        break;
      default:  // modem status
        // Reading the modem status register is what clears this interrupt.
        bus.In(Reg(ModemStatus));
        SetInterruptEnable(0x02, 0);
        break;
    }
  }
  bus.Out(PicCommand, EndOfInterrupt);
}

bool RemoteByteWaiting() {
  // FOSSIL status bit 0x0100 (AH bit 0) means data is ready.
  if (P().FossilActive) return (FossilStatus() & 0x0100) != 0;
  return P().Head != P().Tail;
}

bool ReadRemoteByte(std::uint8_t& byte) {
  SerialPortState& p = P();
  byte = 0;
  if (p.FossilActive) {
    if (!(FossilStatus() & 0x0100)) return false;
    byte = p.Fossil->Receive(p.Port - 1);
    return true;
  }
  if (p.Head == p.Tail) return false;
  byte = p.Ring[p.Tail];
  p.Tail = static_cast<std::uint16_t>((p.Tail + 1) % RingSize);
  --p.Count;
  // Once an XOFF has gone out, draining the ring to LowMark (1023) sends XON so the caller
  // resumes.
  if (p.XoffSent && p.Count <= LowMark) {
    // XON straight to the line: it is flow control, not text for the screen.
    SendRemoteByte(0x11);
    p.XoffSent = false;
  }
  // Taking a byte makes room, so bytes stop being dropped as they were while the ring was full.
  p.PortStatus &= static_cast<std::uint8_t>(~0x02);
  return true;
}

bool TransmitterReady() {
  // FOSSIL status bit 0x2000 is the transmitter-holding-register-empty bit; the UART path reads
  // the same bit (0x20) of its line status register.
  if (P().FossilActive) return (FossilStatus() & 0x2000) != 0;
  return P().PortOpen && (P().Bus->In(Reg(LineStatus)) & 0x20) != 0;
}

bool ClearToSend() {
  if (P().FossilActive) {
    std::uint16_t status = FossilStatus();
    // On the FOSSIL path this is true when the CTS bit (0x10) is set or the carrier bit (0x80) is
    // clear.
    return (status & 0x10) != 0 || (status & 0x80) == 0;
  }
  return P().PortOpen && (P().Bus->In(Reg(ModemStatus)) & 0x10) != 0;
}

void SendRemoteByte(std::uint8_t byte) {
  if (P().FossilActive) {
    P().Fossil->TransmitNoWait(P().Port - 1, byte);
    return;
  }
  if (P().PortOpen) P().Bus->Out(Reg(Data), byte);
}

void SendRemoteBlock(std::string_view bytes) {
  if (P().FossilActive) {
    // The built-in driver's buffer always has room; one that takes less
    // gets the rest byte by byte, as SendRemoteByte would.
    std::size_t taken = P().Fossil->WriteBlock(P().Port - 1, bytes);
    for (std::size_t i = taken; i < bytes.size(); ++i)
      P().Fossil->TransmitNoWait(P().Port - 1, static_cast<std::uint8_t>(bytes[i]));
    return;
  }
  if (P().PortOpen)
    for (char c : bytes) P().Bus->Out(Reg(Data), static_cast<std::uint8_t>(c));
}

bool CarrierDetected() {
  // Both paths take carrier from bit 0x80, the DCD bit of the modem status.
  if (P().FossilActive) return (FossilStatus() & 0x80) != 0;
  return P().PortOpen && (P().Bus->In(Reg(ModemStatus)) & 0x80) != 0;
}

void ClosePort(bool dropDtr) {
  SerialPortState& p = P();
  // On the FOSSIL path only the driver is released; `dropDtr` has no effect there.
  if (p.FossilActive) {
    p.Fossil->Deinitialise(p.Port - 1);
    p.FossilActive = false;
    return;
  }
  if (!p.PortOpen) return;
  UartBus& bus = *p.Bus;
  bus.DisableInterrupts();
  // Setting the line's mask bit stops the 8259 from passing the port's interrupts before the
  // UART's own are turned off. Modem control 1 keeps DTR and drops RTS and OUT2; 0 drops all
  // three.
  bus.Out(PicMask, static_cast<std::uint8_t>(bus.In(PicMask) | (1u << p.InterruptLine)));
  bus.Out(Reg(InterruptEnable), 0);
  bus.Out(Reg(ModemControl), dropDtr ? 0 : 1);
  bus.EnableInterrupts();
  p.PortOpen = false;
  p.XoffSent = false;
  // The old handler comes back only after the line is masked, so SerialInterrupt can no longer be
  // called.
  bus.RestoreHandler(8 + p.InterruptLine);
}

}  // namespace terminal
