// termios2 lives in the kernel's own header, which cannot share a file with
// the C library's <termios.h>: hence a file of its own.
#include "platform/serial_rate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace platform {

bool SetExactLineRate(int fd, std::int32_t rate) {
  if (rate <= 0) return false;
  struct termios2 modes {};
  if (::ioctl(fd, TCGETS2, &modes) != 0) return false;
  modes.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  modes.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  modes.c_ispeed = static_cast<speed_t>(rate);
  modes.c_ospeed = static_cast<speed_t>(rate);
  return ::ioctl(fd, TCSETS2, &modes) == 0;
}

std::int32_t ExactLineRate(int fd) {
  struct termios2 modes {};
  if (::ioctl(fd, TCGETS2, &modes) != 0) return -1;
  return static_cast<std::int32_t>(modes.c_ospeed);
}

}  // namespace platform
