// The Linux stand-ins behind the serial port driver: a built-in FOSSIL
// driver and an emulated 16450 UART with its 8259, both over the caller's
// line (standard input and output, an inherited descriptor or socket, or a
// serial device), and the caller's side of the terminal layer on top.
#pragma once

#include <string>

#include "platform/caller_line.h"
#include "terminal/serial_port.h"
#include "terminal/terminal.h"

namespace terminal {

struct BuiltInFossil : FossilDriver {
  platform::CallerLineDevice* Line = nullptr;
  std::uint16_t Initialise(int port, std::uint8_t& revision) override;
  void Deinitialise(int port) override;
  void SetLineParameters(int port, std::uint8_t parameters) override;
  void DriverInfo(int port, std::uint8_t& revision, std::string& id) override;
  std::uint16_t Status(int port) override;
  bool TransmitNoWait(int port, std::uint8_t byte) override;
  std::size_t WriteBlock(int port, std::string_view bytes) override;
  std::uint8_t Receive(int port) override;
};

// Answers at every COM port address. Its interrupt is raised from the main
// program's polling (Service), never from another thread.
struct EmulatedUart : UartBus {
  platform::CallerLineDevice* Line = nullptr;
  std::uint8_t Ier = 0, Lcr = 0x03, Mcr = 0, Dll = 12, Dlm = 0, PicMaskValue = 0xFF, LastMsr = 0;
  bool ThrePending = false, MsrChanged = false, InterruptsOn = true;
  int Irq = -1;
  void (*Handler)() = nullptr;

  std::uint8_t In(std::uint16_t port) override;
  void Out(std::uint16_t port, std::uint8_t value) override;
  void InstallHandler(int vector, void (*handler)()) override;
  void RestoreHandler(int vector) override;
  void DisableInterrupts() override { InterruptsOn = false; }
  void EnableInterrupts() override { InterruptsOn = true; }
  // Take what the line has, and run the handler while an enabled source is
  // pending.
  void Service();

 private:
  bool Pending() const;
  bool ReceivedData() const;
};

// The caller's side of the terminal over the serial port.
struct SerialCallerLine : CallerLine {
  platform::CallerLineDevice* Line = nullptr;
  EmulatedUart* Uart = nullptr;
  bool BlockOpen = false;  // the transmitter was ready for this block
  void Send(std::uint8_t byte) override;
  void SendBlock(std::string_view bytes) override;
  void Flush() override;
  void Pump() override;
  bool ByteWaiting() override;
  std::uint8_t ReadByte() override;
  bool CarrierDetected() override;
  int WaitFd() const override;
  bool CarriesBinary() const override;
  platform::TransferOutcome RunTransfer(const std::string& program, const std::vector<std::string>& arguments,
                                        const std::string& directory, const platform::TransferLimits& limits) override;

 private:
  void HoldForXon();
};

// Open the caller's line that the configuration names for the port and
// the serial port over it; false when either cannot be opened, with the
// line's name and the reason in `failure`.
bool OpenCallerSide(int port, std::int32_t rate, const std::string& lineName, bool useFossil,
                    std::string* failure = nullptr);
// Close the port keeping DTR raised, and put the line back as it was.
void CloseCallerSide();
// The line is standard output: nothing local may be written there.
bool CallerSideIsStdout();

}  // namespace terminal
