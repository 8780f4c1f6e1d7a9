// The caller's line on Linux: what stands behind the emulated serial port.
//
//   stdio         standard input and output, as hosts hand a native door its
//                 caller (a pseudo-terminal or pipes); a terminal is put in
//                 raw mode and restored at the end
//   fd:N          an inherited descriptor; a socket speaks telnet (IAC
//                 doubled on output, commands removed from input, CR LF and
//                 CR NUL read as CR; VOREK offers to echo and to suppress
//                 go-ahead, so a plain client goes to character mode, and
//                 binary both ways, so that transfers pass every byte);
//                 "fd:N:raw" passes bytes as they are
//   /dev/ttyS0... a serial device through termios: rate, data bits, parity
//                 and stop bits as programmed, DTR and RTS driven, CTS, DSR
//                 and carrier read from the modem lines
//
// A line that reports hang-up or end of file, or a socket that reads 0 or
// fails, has lost its carrier.
//
// The world on the other side may be hostile: a caller who floods keys, or
// one who stops reading. Input taken in is bounded (the line is not read
// while the buffer is full, so the socket or terminal pushes back), and
// writes never block: they wait in poll() for the line, for a hang-up
// signal, and for at most 30 seconds without progress, after which the line
// counts as gone.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Bytes received and not yet taken are kept up to this many.
inline constexpr std::size_t CallerInputCapacity = 4096;
// Output is written as the line takes it when this much has gathered, even
// without a wait; past the limit the program waits for the line.
inline constexpr std::size_t CallerOutputFlushSize = 8192;
inline constexpr std::size_t CallerOutputLimit = 65536;
// A line that takes no byte for this long is as good as gone.
inline constexpr int CallerWriteStallMs = 30000;

struct CallerLineDevice {
  enum class Kind { Stdio, Descriptor, Device } LineKind = Kind::Stdio;
  int ReadFd = -1;
  int WriteFd = -1;
  bool OwnWriteFd = false;     // WriteFd was opened here (closed at the end)
  int RestoreFlagsFd = -1;     // a shared descriptor made non-blocking here
  int SavedFlags = 0;
  bool Socket = false;
  bool Telnet = false;
  bool IsTerminal = false;  // a terminal whose modes were changed
  bool Gone = false;        // carrier lost
  std::string Input;        // received; bytes before InputHead are taken
  std::size_t InputHead = 0;
  std::string Output;       // bytes for the wire (IAC doubled); before OutputHead written
  std::size_t OutputHead = 0;
  int TelnetState = 0;      // where an IAC command stands across reads
  unsigned char TelnetVerb = 0;
  std::array<std::uint8_t, 256> TelnetUs{};    // our side of each option
  std::array<std::uint8_t, 256> TelnetThem{};  // the client's side
  std::array<bool, 256> TelnetRefusedUs{};
  std::array<bool, 256> TelnetRefusedThem{};
  bool LastWasCr = false;
  bool Dtr = true, Rts = true;
  // When the line was last looked at: it is looked at again after any wait
  // or write, or when this has grown old, not for every status question.
  long long PolledAtMs = 0;
  std::uint64_t PolledAtWait = 0;
  bool Stale = true;
  std::uint8_t ModemBits = 0xB0;
  bool NoModemLines = false;  // a device that has none (a pseudo-terminal): never asked again
  bool ReadsNonBlocking = false;  // a read returns at once, so input needs no poll first
  // A file transfer runs: bytes pass as they are, only telnet commands are
  // taken out (CR LF and CR NUL stay two bytes).
  bool Transparent = false;
};

// How long status answered from the last look at the line stays good while
// the program neither waits nor writes.
inline constexpr int CallerLineFreshMs = 20;

// Received bytes not yet taken.
std::size_t CallerLineInputCount(const CallerLineDevice& line);
// The next received byte (0 when there is none), in constant time.
std::uint8_t TakeCallerLineByte(CallerLineDevice& line);
// What is waiting to be taken, as text (for tests and diagnostics).
std::string CallerLineInput(const CallerLineDevice& line);
// Everything waiting, appended to `out` and taken.
void TakeCallerLineInput(CallerLineDevice& line, std::string& out);

// Whether the line a configuration value names would write to the same file
// as `fd` (standard output, standard error), without opening it.
bool CallerLineNameWritesTo(const std::string& lineName, int fd);
// Open the line a configuration value names; false with a reason.
bool OpenCallerLineDevice(const std::string& lineName, CallerLineDevice& line, std::string& reason);
void CloseCallerLineDevice(CallerLineDevice& line);
// Take what the line has without waiting, up to the input capacity.
void PollCallerLine(CallerLineDevice& line);
// Whether a telnet client agreed to binary (RFC 856): we send it binary,
// it sends us binary. Until then each side follows the NVT rules (CR is
// sent as CR NUL). Both true for a line that is not telnet.
bool TelnetBinaryOut(const CallerLineDevice& line);
bool TelnetBinaryIn(const CallerLineDevice& line);
bool CallerLineBinary(const CallerLineDevice& line);
// What a telnet line does with bytes it received: commands answered and
// taken out, the rest appended to the line's input (also for the fuzzer).
void TakeTelnet(CallerLineDevice& line, const char* bytes, std::size_t size);
// The same for status questions: a line looked at a moment ago, with no
// wait or write since, is not asked again.
void RefreshCallerLine(CallerLineDevice& line);
// Write everything buffered; see the top of the file for how it waits.
void FlushCallerLine(CallerLineDevice& line);
// Write what the line takes now, without waiting.
void PumpCallerLine(CallerLineDevice& line);
// Queue one byte (a telnet IAC doubled); see the limits above.
void SendCallerLineByte(CallerLineDevice& line, std::uint8_t byte);
// The same for a run of bytes.
void SendCallerLineBytes(CallerLineDevice& line, std::string_view bytes);
std::size_t PendingOutput(const CallerLineDevice& line);
// Rate and format of a serial device (ignored by other kinds).
void SetCallerLineFormat(CallerLineDevice& line, std::int32_t rate, int dataBits, char parity, int stopBits);
// DTR and RTS; DTR dropped hangs up (shutdown for a socket).
void SetCallerLineControl(CallerLineDevice& line, bool dtr, bool rts);
// CTS 0x10, DSR 0x20, carrier 0x80, as the UART's modem status has them.
std::uint8_t CallerLineModemStatus(CallerLineDevice& line);
// Whether standard output is the same file as this line.
bool CallerLineIsStdout(const CallerLineDevice& line);

}  // namespace platform
