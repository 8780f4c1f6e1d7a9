// The serial port: bytes between VOREK and the caller, through a FOSSIL
// driver or by programming an 8250/16450 UART and the 8259 interrupt
// controller directly, with an interrupt handler that fills a 4096-byte
// receive ring and keeps XON/XOFF flow control.
//
// Both ways are reached through small interfaces (FossilDriver, UartBus),
// so that the driver logic here is the same whatever stands behind them:
// on Linux, a built-in FOSSIL driver or an emulated UART over the caller's
// line; in tests, fakes that record every call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace terminal {

// INT 14h, FOSSIL revision 5: the functions the driver uses. `port` is the
// port number minus 1 (DX).
struct FossilDriver {
  virtual ~FossilDriver() = default;
  virtual std::uint16_t Initialise(int port, std::uint8_t& revision) = 0;  // 04h: AX, BH
  virtual void Deinitialise(int port) = 0;                                 // 05h
  virtual void SetLineParameters(int port, std::uint8_t parameters) = 0;   // 00h
  virtual void DriverInfo(int port, std::uint8_t& revision, std::string& id) = 0;  // 1Bh
  virtual std::uint16_t Status(int port) = 0;                              // 03h: AH << 8 | AL
  virtual bool TransmitNoWait(int port, std::uint8_t byte) = 0;            // 0Bh: AX = 1
  // 19h: the bytes the driver took (AX), as many as its buffer has room for.
  virtual std::size_t WriteBlock(int port, std::string_view bytes) {
    std::size_t taken = 0;
    while (taken < bytes.size() && TransmitNoWait(port, static_cast<std::uint8_t>(bytes[taken]))) ++taken;
    return taken;
  }
  virtual std::uint8_t Receive(int port) = 0;                              // 02h
};

// The PC's I/O ports, interrupt vectors and interrupt flag.
struct UartBus {
  virtual ~UartBus() = default;
  virtual std::uint8_t In(std::uint16_t port) = 0;
  virtual void Out(std::uint16_t port, std::uint8_t value) = 0;
  virtual void InstallHandler(int vector, void (*handler)()) = 0;  // saves the old one
  virtual void RestoreHandler(int vector) = 0;
  virtual void DisableInterrupts() = 0;
  virtual void EnableInterrupts() = 0;
};

inline constexpr std::uint16_t RingSize = 4096;
inline constexpr std::uint16_t LowMark = 4095 / 4;         // 1023
inline constexpr std::uint16_t HighMark = (4095 / 4) * 3;  // 3069
inline constexpr std::uint16_t RepeatMark = (4095 / 10) * 9;  // 3681

struct SerialPortState {
  FossilDriver* Fossil = nullptr;  // none: no FOSSIL driver answers
  UartBus* Bus = nullptr;
  bool UseFossil = true;
  bool PortOpen = false;     // a UART port is open with its handler
  bool FossilActive = false;
  int Port = 1;
  std::uint16_t UartAddress = 0x3F8;
  std::uint16_t InterruptLine = 4;
  std::uint8_t LowAddressByte = 0xF8;
  std::array<std::uint8_t, RingSize> Ring{};
  std::uint16_t Head = 0, Tail = 0, Count = 0;
  bool XonXoffEnabled = true;
  bool CheckCts = true, CheckDsr = true;
  bool XoffSent = false, XoffOwed = false, XoffReceived = false;
  std::uint8_t PortStatus = 0;
  std::uint8_t FossilLevel = 0;
  std::string FossilIdText;
  std::int32_t OpenedRate = 0;
};

extern SerialPortState SerialPort;

void ResetSerialPort();
bool OpenPort(int port, std::int32_t rate, char parity, int dataBits, int stopBits);
void SetLineParams(std::int32_t rate, char parity, int dataBits, int stopBits);
void ClosePort(bool dropDtr);
bool RemoteByteWaiting();
bool ReadRemoteByte(std::uint8_t& byte);
bool TransmitterReady();
bool ClearToSend();
void SendRemoteByte(std::uint8_t byte);
// A run of bytes the transmitter may take at once (as SendRemoteByte each).
void SendRemoteBlock(std::string_view bytes);
bool CarrierDetected();
// The UART interrupt handler.
void SerialInterrupt();

// The FOSSIL parameter byte and the UART divisor of a rate.
std::uint8_t FossilParameterByte(std::int32_t rate, char parity, int dataBits, int stopBits);
std::uint16_t UartDivisor(std::int32_t rate);

}  // namespace terminal
