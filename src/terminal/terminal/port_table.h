// The PC's serial ports: UART address and interrupt line of COM1 to COM4.
#pragma once

#include <cstdint>

namespace terminal {

struct PortEntry {
  std::uint16_t UartAddress;
  std::uint16_t InterruptLine;
  std::uint16_t LowAddressByte;
};

// The entry of a port number, clamped to 1..4.
inline PortEntry LookupPort(int port) {
  static constexpr PortEntry Table[4] = {{0x3F8, 4, 0xF8}, {0x2F8, 3, 0xF8}, {0x3E8, 4, 0xE8}, {0x2E8, 3, 0xE8}};
  if (port < 1) port = 1;
  if (port > 4) port = 4;
  return Table[port - 1];
}

// How the caller's port is driven, for the status line and the information
// screen.
struct PortState {
  bool Open = false;
  bool FossilActive = false;
  std::uint8_t FossilLevel = 0;
  const char* FossilIdText = "";
};

extern PortState CallerPort;

}  // namespace terminal
