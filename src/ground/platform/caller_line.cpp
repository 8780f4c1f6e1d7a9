// The caller's line on Linux.
#include "platform/caller_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/console_tty.h"
#include "platform/dos_files.h"
#include "platform/process.h"
#include "platform/serial_rate.h"

namespace platform {

namespace {

struct termios SavedLineModes;
bool LineModesSaved = false;
int LineModesFd = -1;

constexpr unsigned char Iac = 255, Sb = 250, Se = 240, Will = 251, Wont = 252, Do = 253, Dont = 254;
constexpr unsigned char OptionBinary = 0, OptionEcho = 1, OptionSuppressGoAhead = 3;

// Telnet option states (RFC 1143 in small): off, offered and waiting for the
// answer, on. An answer is never answered, and a refusal is said once, so
// no negotiation goes round in a loop.
enum : std::uint8_t { OptionOff = 0, OptionOn = 1, OptionAsked = 2 };

void SendTelnetCommand(CallerLineDevice& line, unsigned char verb, unsigned char option) {
  line.Output += static_cast<char>(Iac);
  line.Output += static_cast<char>(verb);
  line.Output += static_cast<char>(option);
}

// The client's WILL, WONT, DO or DONT for an option. VOREK echoes and
// suppresses go-ahead itself, and asks the client to suppress go-ahead too:
// a character-mode session. Both sides may send binary (RFC 856), which a
// file transfer needs. Everything else is refused.
void AnswerTelnet(CallerLineDevice& line, unsigned char verb, unsigned char option) {
  std::uint8_t& us = line.TelnetUs[option];
  std::uint8_t& them = line.TelnetThem[option];
  switch (verb) {
    case Do:
      if (us == OptionAsked) us = OptionOn;
      else if (us == OptionOff && (option == OptionEcho || option == OptionSuppressGoAhead || option == OptionBinary)) {
        us = OptionOn;
        SendTelnetCommand(line, Will, option);
      } else if (us == OptionOff && !line.TelnetRefusedUs[option]) {
        line.TelnetRefusedUs[option] = true;
        SendTelnetCommand(line, Wont, option);
      }
      break;
    case Dont:
      if (us == OptionOn) SendTelnetCommand(line, Wont, option);
      us = OptionOff;
      break;
    case Will:
      if (them == OptionAsked) them = OptionOn;
      else if (them == OptionOff && (option == OptionSuppressGoAhead || option == OptionBinary)) {
        them = OptionOn;
        SendTelnetCommand(line, Do, option);
      } else if (them == OptionOff && !line.TelnetRefusedThem[option]) {
        line.TelnetRefusedThem[option] = true;
        SendTelnetCommand(line, Dont, option);
      }
      break;
    default:  // WONT
      if (them == OptionOn) SendTelnetCommand(line, Dont, option);
      them = OptionOff;
      break;
  }
}

// The termios constant for a rate; false when there is none for exactly
// that rate (then the nearest lower one, and the exact rate is set apart).
bool SpeedFor(std::int32_t rate, speed_t& speed) {
  struct {
    std::int32_t Rate;
    speed_t Speed;
  } table[] = {{110, B110},     {150, B150},     {300, B300},     {600, B600},     {1200, B1200},
               {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
               {57600, B57600}, {115200, B115200}};
  speed = B9600;
  bool exact = false;
  for (auto& entry : table)
    if (entry.Rate <= rate) {
      speed = entry.Speed;
      exact = entry.Rate == rate;
    }
  return exact;
}

// Raw mode. `vmin` 0 lets a read return at once with nothing (a terminal
// handed over, read only after poll says so); 1 makes an empty read on a
// non-blocking description fail with EAGAIN, so that 0 means a hang-up.
bool MakeRaw(int fd, cc_t vmin = 0) {
  struct termios modes;
  if (::tcgetattr(fd, &modes) != 0) return false;
  if (!LineModesSaved) {
    SavedLineModes = modes;
    LineModesSaved = true;
    LineModesFd = fd;
  }
  ::cfmakeraw(&modes);
  modes.c_cc[VMIN] = vmin;
  modes.c_cc[VTIME] = 0;
  return ::tcsetattr(fd, TCSANOW, &modes) == 0;
}

}  // namespace

bool TelnetBinaryOut(const CallerLineDevice& line) { return line.TelnetUs[OptionBinary] == OptionOn; }
bool TelnetBinaryIn(const CallerLineDevice& line) { return line.TelnetThem[OptionBinary] == OptionOn; }
bool CallerLineBinary(const CallerLineDevice& line) {
  return !line.Telnet || (TelnetBinaryOut(line) && TelnetBinaryIn(line));
}

// Telnet commands out of the input; CR LF and CR NUL become CR. During a
// transfer only what the client added is taken out: the NUL it puts after a
// CR while it does not send binary.
void TakeTelnet(CallerLineDevice& line, const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    switch (line.TelnetState) {
      case 0:
        if (c == Iac) {
          line.TelnetState = 1;
          continue;
        }
        if (line.Transparent) {
          bool stuffed = line.LastWasCr && c == 0 && !TelnetBinaryIn(line);
          line.LastWasCr = c == '\r';
          if (!stuffed) line.Input += static_cast<char>(c);
          continue;
        }
        if (line.LastWasCr && (c == '\n' || c == 0)) {
          line.LastWasCr = false;
          continue;
        }
        line.LastWasCr = c == '\r';
        line.Input += static_cast<char>(c);
        continue;
      case 1:  // after IAC
        if (c == Iac) {
          line.Input += static_cast<char>(c);
          line.TelnetState = 0;
        } else if (c >= Will && c <= Dont) {
          line.TelnetState = 2;  // one option byte follows
          line.TelnetVerb = c;
        } else if (c == Sb) {
          line.TelnetState = 3;
        } else {
          line.TelnetState = 0;
        }
        continue;
      case 2:
        line.TelnetState = 0;
        AnswerTelnet(line, line.TelnetVerb, c);
        continue;
      case 3:  // inside SB ... IAC SE: nothing of it is kept, however long,
               // and none of it is ever taken as keys
        if (c == Iac) line.TelnetState = 4;
        continue;
      default:  // IAC inside SB
        line.TelnetState = c == Se ? 0 : 3;
        continue;
    }
  }
}

namespace {

bool IsSocket(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// Writes must never block. A socket is written with MSG_DONTWAIT. Another
// descriptor is opened afresh through /proc, which gives this program a file
// description of its own that can be non-blocking without touching the
// host's; where that cannot be done, the shared one is made non-blocking and
// put back at the end.
void MakeWritesNonBlocking(CallerLineDevice& line) {
  line.Socket = IsSocket(line.WriteFd);
  if (line.Socket || line.LineKind == CallerLineDevice::Kind::Device) return;
  int fd = ReopenForNonBlockingWrites(line.WriteFd);
  if (fd >= 0) {
    line.WriteFd = fd;
    line.OwnWriteFd = true;
    return;
  }
  int flags = ::fcntl(line.WriteFd, F_GETFL);
  if (flags < 0 || (flags & O_NONBLOCK)) return;
  if (::fcntl(line.WriteFd, F_SETFL, flags | O_NONBLOCK) == 0) {
    line.RestoreFlagsFd = line.WriteFd;
    line.SavedFlags = flags;
  }
}

ssize_t WriteSome(const CallerLineDevice& line, const char* bytes, std::size_t size) {
  if (line.Socket) return ::send(line.WriteFd, bytes, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  return ::write(line.WriteFd, bytes, size);
}

}  // namespace

std::size_t CallerLineInputCount(const CallerLineDevice& line) { return line.Input.size() - line.InputHead; }

std::uint8_t TakeCallerLineByte(CallerLineDevice& line) {
  if (line.InputHead >= line.Input.size()) return 0;
  auto byte = static_cast<std::uint8_t>(line.Input[line.InputHead++]);
  if (line.InputHead == line.Input.size()) {
    line.Input.clear();
    line.InputHead = 0;
  }
  return byte;
}

std::string CallerLineInput(const CallerLineDevice& line) { return line.Input.substr(line.InputHead); }

void TakeCallerLineInput(CallerLineDevice& line, std::string& out) {
  out.append(line.Input, line.InputHead);
  line.Input.clear();
  line.InputHead = 0;
}

bool CallerLineNameWritesTo(const std::string& lineName, int fd) {
  struct stat target, line;
  if (::fstat(fd, &target) != 0) return false;
  bool same = false;
  if (lineName.empty() || lineName == "stdio" || lineName == "STDIO") {
    same = ::fstat(STDOUT_FILENO, &line) == 0;
  } else if (lineName.rfind("fd:", 0) == 0 || lineName.rfind("FD:", 0) == 0) {
    char* end = nullptr;
    long number = std::strtol(lineName.c_str() + 3, &end, 10);
    same = end != lineName.c_str() + 3 && number >= 0 && number <= INT_MAX &&
           ::fstat(static_cast<int>(number), &line) == 0;
  } else {
    std::string path = ResolvePath(lineName);
    same = !path.empty() && ::stat(path.c_str(), &line) == 0;
  }
  return same && line.st_dev == target.st_dev && line.st_ino == target.st_ino;
}

bool OpenCallerLineDevice(const std::string& lineName, CallerLineDevice& line, std::string& reason) {
  line = CallerLineDevice{};
  if (lineName.empty() || lineName == "stdio" || lineName == "STDIO") {
    line.LineKind = CallerLineDevice::Kind::Stdio;
    line.ReadFd = STDIN_FILENO;
    line.WriteFd = STDOUT_FILENO;
    if (::isatty(STDIN_FILENO) == 1) line.IsTerminal = MakeRaw(STDIN_FILENO);
  } else if (lineName.rfind("fd:", 0) == 0 || lineName.rfind("FD:", 0) == 0) {
    char* end = nullptr;
    long fd = std::strtol(lineName.c_str() + 3, &end, 10);
    if (end == lineName.c_str() + 3 || fd < 0 || ::fcntl(static_cast<int>(fd), F_GETFD) < 0) {
      reason = "no descriptor " + lineName.substr(3);
      return false;
    }
    line.LineKind = CallerLineDevice::Kind::Descriptor;
    line.ReadFd = line.WriteFd = static_cast<int>(fd);
    bool raw = end != nullptr && (std::strcmp(end, ":raw") == 0 || std::strcmp(end, ":RAW") == 0);
    line.Telnet = IsSocket(line.ReadFd) && !raw;
    if (::isatty(line.ReadFd) == 1) line.IsTerminal = MakeRaw(line.ReadFd);
  } else {
    std::string path = ResolvePath(lineName);
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      reason = std::strerror(errno);
      return false;
    }
    line.LineKind = CallerLineDevice::Kind::Device;
    line.ReadFd = line.WriteFd = fd;
    line.IsTerminal = MakeRaw(fd, 1);
    // The port is closed with DTR kept raised: closing must not drop it.
    struct termios modes;
    if (line.IsTerminal && ::tcgetattr(fd, &modes) == 0) {
      modes.c_cflag &= static_cast<tcflag_t>(~HUPCL);
      ::tcsetattr(fd, TCSANOW, &modes);
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  MakeWritesNonBlocking(line);
  // A device is opened non-blocking here (a terminal with VMIN 1, when its
  // modes could be set), and a socket is read with MSG_DONTWAIT: an empty
  // read fails with EAGAIN. A descriptor the host hands over may block.
  bool device = line.LineKind == CallerLineDevice::Kind::Device;
  line.ReadsNonBlocking = line.Socket || (device && (line.IsTerminal || ::isatty(line.ReadFd) != 1));
  if (line.Telnet) {
    // What telnet servers offer: the client goes to character mode and
    // leaves the echo to us; binary both ways, so that a file transfer
    // passes every byte as it is.
    line.TelnetUs[OptionEcho] = line.TelnetUs[OptionSuppressGoAhead] = line.TelnetUs[OptionBinary] = OptionAsked;
    line.TelnetThem[OptionSuppressGoAhead] = line.TelnetThem[OptionBinary] = OptionAsked;
    SendTelnetCommand(line, Will, OptionEcho);
    SendTelnetCommand(line, Will, OptionSuppressGoAhead);
    SendTelnetCommand(line, Do, OptionSuppressGoAhead);
    SendTelnetCommand(line, Will, OptionBinary);
    SendTelnetCommand(line, Do, OptionBinary);
  }
  return true;
}

void CloseCallerLineDevice(CallerLineDevice& line) {
  FlushCallerLine(line);
  if (LineModesSaved && LineModesFd == line.ReadFd) {
    struct termios modes = SavedLineModes;
    // A serial device keeps DTR raised after the close, whatever it had.
    if (line.LineKind == CallerLineDevice::Kind::Device) modes.c_cflag &= static_cast<tcflag_t>(~HUPCL);
    ::tcsetattr(LineModesFd, TCSADRAIN, &modes);
    LineModesSaved = false;
  }
  if (line.RestoreFlagsFd >= 0) {
    ::fcntl(line.RestoreFlagsFd, F_SETFL, line.SavedFlags);
    line.RestoreFlagsFd = -1;
  }
  if (line.OwnWriteFd && line.WriteFd >= 0) ::close(line.WriteFd);
  if (line.LineKind == CallerLineDevice::Kind::Device && line.ReadFd >= 0) ::close(line.ReadFd);
  line.ReadFd = line.WriteFd = -1;
  line.OwnWriteFd = false;
}

namespace {

// A look at the line: when, and (on a serial device) its modem lines.
void NoteLook(CallerLineDevice& line) {
  line.Stale = false;
  line.PolledAtWait = InputWaits();
  line.PolledAtMs = MonotonicMilliseconds();
  if (line.LineKind == CallerLineDevice::Kind::Device && !line.NoModemLines) {
    int bits = 0;
    if (::ioctl(line.ReadFd, TIOCMGET, &bits) != 0) {
      // A device without modem lines (a pseudo-terminal) has them all up,
      // and will have no others later.
      line.ModemBits = 0xB0;
      line.NoModemLines = errno == ENOTTY || errno == EINVAL;
      return;
    }
    line.ModemBits = static_cast<std::uint8_t>(((bits & TIOCM_CTS) ? 0x10 : 0) | ((bits & TIOCM_DSR) ? 0x20 : 0) |
                                               ((bits & TIOCM_CAR) ? 0x80 : 0));
  }
}

// Reads `room` bytes at most from the line without blocking: < 0 with errno
// EAGAIN when nothing is there.
ssize_t ReadSome(const CallerLineDevice& line, char* buffer, std::size_t room) {
  if (line.Socket) return ::recv(line.ReadFd, buffer, room, MSG_DONTWAIT);
  return ::read(line.ReadFd, buffer, room);
}

// Everything the line has now, without waiting, as room allows.
void TakeWhatArrived(CallerLineDevice& line) {
  for (;;) {
    std::size_t room = CallerInputCapacity - std::min(CallerInputCapacity, CallerLineInputCount(line));
    // Full: the line is not read (its own buffers push back on the caller),
    // only watched for a hang-up. A line whose reads may block is asked
    // first; the others are simply read.
    // A line whose reads may block is asked first, unless the wait that just
    // ended saw its input.
    if (room == 0 || (!line.ReadsNonBlocking && !TakeInputFoundByLastWait(line.ReadFd))) {
      struct pollfd p = {line.ReadFd, static_cast<short>(room > 0 ? POLLIN : 0), 0};
      int ready = ::poll(&p, 1, 0);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return;
      if (room == 0) {
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) line.Gone = true;
        return;
      }
    }
    if (line.InputHead > 0) {
      line.Input.erase(0, line.InputHead);
      line.InputHead = 0;
    }
    char buffer[CallerInputCapacity];
    ssize_t n = ReadSome(line, buffer, room);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
      line.Gone = true;  // end of file, hang-up or a failed socket
      return;
    }
    if (line.Telnet)
      TakeTelnet(line, buffer, static_cast<std::size_t>(n));
    else
      line.Input.append(buffer, static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) < room) return;
  }
}

}  // namespace

void PollCallerLine(CallerLineDevice& line) {
  if (line.Gone || line.ReadFd < 0) return;
  NoteLook(line);
  TakeWhatArrived(line);
}

// The last look still holds while nothing was waited on or written since,
// and only a moment ago: status questions come in bursts (a key wait asks
// for carrier, input and time in a row), and one look answers them all.
void RefreshCallerLine(CallerLineDevice& line) {
  if (line.Gone || line.ReadFd < 0) return;
  if (!line.Stale && line.PolledAtWait == InputWaits() &&
      MonotonicMilliseconds() - line.PolledAtMs < CallerLineFreshMs)
    return;
  PollCallerLine(line);
}

namespace {

// Write what is pending until no more than `keep` bytes are left. With
// `wait`, a line that takes nothing is waited for in poll(), which also
// wakes for the caller's keys (taken in, so that a key is seen while output
// waits for a slow line) and for hang-up signals; a line that takes nothing
// for CallerWriteStallMs is gone. Without it, only what the line takes at
// once is written.
void WriteOut(CallerLineDevice& line, std::size_t keep, bool wait) {
  long long lastProgress = MonotonicMilliseconds();
  while (PendingOutput(line) > keep && !line.Gone) {
    if (HangupSignalled()) {
      line.Gone = true;
      break;
    }
    ssize_t n = WriteSome(line, line.Output.data() + line.OutputHead, PendingOutput(line));
    if (n > 0) {
      line.OutputHead += static_cast<std::size_t>(n);
      line.Stale = true;  // after a write, carrier and input are looked at again
      lastProgress = MonotonicMilliseconds();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait) break;
      long long stalled = MonotonicMilliseconds() - lastProgress;
      if (stalled >= CallerWriteStallMs) {
        line.Gone = true;
        break;
      }
      struct pollfd p[2] = {{line.WriteFd, POLLOUT, 0}, {line.ReadFd, POLLIN, 0}};
      bool keys = line.ReadFd >= 0 && CallerLineInputCount(line) < CallerInputCapacity;
      int waitMs = static_cast<int>(std::min<long long>(100, CallerWriteStallMs - stalled));
      // A hang-up signal ends this wait early (poll returns EINTR).
      if (::poll(p, keys ? 2 : 1, waitMs) > 0) {
        if ((p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p[0].revents & POLLOUT)) line.Gone = true;
        if (keys && p[1].revents != 0) {
          line.Stale = true;
          PollCallerLine(line);
        }
      }
      continue;
    }
    line.Gone = true;
  }
  if (line.OutputHead == line.Output.size() || line.Gone) {
    line.Output.clear();
    line.OutputHead = 0;
  } else if (line.OutputHead > 0) {
    line.Output.erase(0, line.OutputHead);
    line.OutputHead = 0;
  }
}

}  // namespace

std::size_t PendingOutput(const CallerLineDevice& line) { return line.Output.size() - line.OutputHead; }

void FlushCallerLine(CallerLineDevice& line) {
  if (line.WriteFd < 0) return;
  WriteOut(line, 0, true);
}

void PumpCallerLine(CallerLineDevice& line) {
  if (line.WriteFd < 0) return;
  WriteOut(line, 0, false);
}

namespace {

// Written as the line takes it once enough has gathered; only past the hard
// limit does the program wait, and then only until there is room again.
void WriteWhenGathered(CallerLineDevice& line) {
  if (line.WriteFd < 0 || PendingOutput(line) < CallerOutputFlushSize) return;
  WriteOut(line, 0, false);
  if (PendingOutput(line) >= CallerOutputLimit) WriteOut(line, CallerOutputLimit - 1, true);
}

}  // namespace

namespace {

// A byte onto a telnet line: IAC is doubled, and while the client has not
// agreed to take binary, a CR goes as CR NUL (which it reads as CR).
void AddTelnetByte(CallerLineDevice& line, char c, bool binary) {
  line.Output += c;
  if (static_cast<unsigned char>(c) == Iac) line.Output += c;
  else if (c == '\r' && !binary) line.Output += '\0';
}

}  // namespace

void SendCallerLineBytes(CallerLineDevice& line, std::string_view bytes) {
  if (!line.Telnet) {
    line.Output.append(bytes);
  } else {
    bool binary = TelnetBinaryOut(line);
    for (char c : bytes) AddTelnetByte(line, c, binary);
  }
  WriteWhenGathered(line);
}

void SendCallerLineByte(CallerLineDevice& line, std::uint8_t byte) {
  if (line.Telnet) AddTelnetByte(line, static_cast<char>(byte), TelnetBinaryOut(line));
  else line.Output += static_cast<char>(byte);
  WriteWhenGathered(line);
}

void SetCallerLineFormat(CallerLineDevice& line, std::int32_t rate, int dataBits, char parity, int stopBits) {
  if (line.LineKind != CallerLineDevice::Kind::Device || !line.IsTerminal) return;
  struct termios modes;
  if (::tcgetattr(line.ReadFd, &modes) != 0) return;
  speed_t speed = B9600;
  bool exact = SpeedFor(rate, speed);
  ::cfsetispeed(&modes, speed);
  ::cfsetospeed(&modes, speed);
  modes.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB | PARODD | CSTOPB));
  modes.c_cflag |= dataBits == 5 ? CS5 : dataBits == 6 ? CS6 : dataBits == 7 ? CS7 : CS8;
  if (parity == 'E' || parity == 'e') modes.c_cflag |= PARENB;
  if (parity == 'O' || parity == 'o') modes.c_cflag |= PARENB | PARODD;
  if (stopBits == 2) modes.c_cflag |= CSTOPB;
  modes.c_cflag |= CLOCAL | CREAD;
  modes.c_cflag &= static_cast<tcflag_t>(~HUPCL);  // DTR stays up when the port closes
  ::tcsetattr(line.ReadFd, TCSANOW, &modes);
  if (!exact && rate > 0) SetExactLineRate(line.ReadFd, rate);
}

void SetCallerLineControl(CallerLineDevice& line, bool dtr, bool rts) {
  bool hangUp = line.Dtr && !dtr;
  line.Dtr = dtr;
  line.Rts = rts;
  if (line.LineKind == CallerLineDevice::Kind::Device) {
    int bits = TIOCM_DTR;
    ::ioctl(line.ReadFd, dtr ? TIOCMBIS : TIOCMBIC, &bits);
    bits = TIOCM_RTS;
    ::ioctl(line.ReadFd, rts ? TIOCMBIS : TIOCMBIC, &bits);
  } else if (hangUp && line.Telnet) {
    FlushCallerLine(line);
    ::shutdown(line.ReadFd, SHUT_RDWR);
  }
}

std::uint8_t CallerLineModemStatus(CallerLineDevice& line) {
  RefreshCallerLine(line);  // also reads the modem lines, when it looks again
  if (line.Gone || HangupSignalled()) return 0x30;  // CTS and DSR, no carrier
  return line.LineKind == CallerLineDevice::Kind::Device ? line.ModemBits : 0xB0;
}

bool CallerLineIsStdout(const CallerLineDevice& line) {
  struct stat a, b;
  if (line.WriteFd < 0 || ::fstat(line.WriteFd, &a) != 0 || ::fstat(STDOUT_FILENO, &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace platform
