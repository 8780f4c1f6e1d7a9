// Rates a serial device runs at exactly, including those termios has no
// constant for (14,400, 28,800, ...): these need the kernel's termios2.
#pragma once

#include <cstdint>

namespace platform {

// Set the device's input and output rate to exactly `rate` bits per second;
// false when the device or the kernel will not take it.
bool SetExactLineRate(int fd, std::int32_t rate);
// The device's output rate as the kernel holds it; -1 when unknown.
std::int32_t ExactLineRate(int fd);

}  // namespace platform
