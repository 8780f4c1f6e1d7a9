// The caller's line on Linux: what stands behind the emulated serial port.
//
//   stdio         standard input and output, as hosts hand a native door its
//                 caller (a pseudo-terminal or pipes); a terminal is put in
//                 raw mode and restored at the end
//   fd:N          an inherited descriptor; a socket speaks telnet (IAC
//                 doubled on output, commands removed from input, CR LF and
//                 CR NUL read as CR); "fd:N:raw" passes bytes as they are
//   /dev/ttyS0... a serial device through termios: rate, data bits, parity
//                 and stop bits as programmed, DTR and RTS driven, CTS, DSR
//                 and carrier read from the modem lines
//
// A line that reports hang-up or end of file, or a socket that reads 0 or
// fails, has lost its carrier.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct CallerLineDevice {
  enum class Kind { Stdio, Descriptor, Device } LineKind = Kind::Stdio;
  int ReadFd = -1;
  int WriteFd = -1;
  bool Telnet = false;
  bool IsTerminal = false;  // a terminal whose modes were changed
  bool Gone = false;        // carrier lost
  std::string Input;        // received, not yet taken
  std::string Output;       // to be written at the next flush
  int TelnetState = 0;      // where an IAC command stands across reads
  bool LastWasCr = false;
  bool Dtr = true, Rts = true;
};

// Open the line a configuration value names; false with a reason.
bool OpenCallerLineDevice(const std::string& lineName, CallerLineDevice& line, std::string& reason);
void CloseCallerLineDevice(CallerLineDevice& line);
// Take what the line has without waiting.
void PollCallerLine(CallerLineDevice& line);
void FlushCallerLine(CallerLineDevice& line);
// Rate and format of a serial device (ignored by other kinds).
void SetCallerLineFormat(CallerLineDevice& line, std::int32_t rate, int dataBits, char parity, int stopBits);
// DTR and RTS; DTR dropped hangs up (shutdown for a socket).
void SetCallerLineControl(CallerLineDevice& line, bool dtr, bool rts);
// CTS 0x10, DSR 0x20, carrier 0x80, as the UART's modem status has them.
std::uint8_t CallerLineModemStatus(CallerLineDevice& line);
// Whether standard output is the same file as this line.
bool CallerLineIsStdout(const CallerLineDevice& line);

}  // namespace platform
