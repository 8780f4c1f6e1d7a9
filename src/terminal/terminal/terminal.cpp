// The dual terminal.
#include "terminal/terminal.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/console_tty.h"
#include "platform/process.h"
#include "terminal/ansi_interpreter.h"
#include "terminal/cp437.h"
#include "terminal/key_decoder.h"
#include "terminal/local_console.h"
#include "terminal/local_lines.h"
#include "terminal/port_table.h"
#include "terminal/screen_model.h"
#include "terminal/session_clock.h"
#include "util/dates.h"
#include "util/text.h"

namespace terminal {

PortState CallerPort;

namespace {

CallerLine* Line = nullptr;
bool KeyWasLocal = false;

// A caller on a UTF-8 terminal: code page 437 goes out as UTF-8, and UTF-8
// comes in as code page 437. Everything inside stays code page 437.
bool CallerUtf8 = false;
Utf8Decoder Utf8Keys;

// The caller's keys, on every kind of line, go one way: UTF-8 decoded when
// the caller uses it; NUL never taken (telnet clients send CR NUL for Enter,
// also where VOREK does not speak telnet) and an LF right after a CR taken
// as part of that Enter; then key sequences decoded by the keyboard's table
// (an extended key is a zero and its scan code, as on the PC). What is
// decoded waits in DecodedKeys.
KeyDecoder CallerSequences{{}, true};
constexpr int CallerEscapeTimeMs = 150;
long long CallerEscapeSince = 0;
bool CallerLastWasCr = false;
std::string DecodedKeys;
std::size_t DecodedHead = 0;

// An extended key's scan code, taken with its zero so that it never reads
// as a letter (0x48, the Up arrow, is "H"): ReadScanCode hands it out.
bool KeyWasExtended = false;
std::uint8_t PendingScanCode = 0;

// Bytes that are drawn as characters (not acted on as controls) by the
// caller's terminal once they are sent as their glyphs.
bool DrawnAsGlyph(std::uint8_t byte) {
  switch (byte) {
    case 0x00: case 0x07: case 0x08: case 0x0A: case 0x0D: case 0x1B:
      return false;  // NUL, BEL, BS, LF, CR and ESC act as controls
    default:
      return byte < 0x20 || byte >= 0x7F;
  }
}

void SendToCaller(std::uint8_t byte) {
  if (!CallerUtf8 || !DrawnAsGlyph(byte)) {
    Line->Send(byte);
    return;
  }
  std::string utf8;
  AppendGlyphUtf8(utf8, byte);
  for (char c : utf8) Line->Send(static_cast<std::uint8_t>(c));
}

void TakeCallerCharacter(char c) {
  if (c == '\0') return;
  bool afterCr = CallerLastWasCr;
  CallerLastWasCr = c == '\r';
  if (c == '\n' && afterCr) return;
  bool wasHolding = !CallerSequences.Pending.empty();
  DecodeKeys(CallerSequences, std::string_view(&c, 1), DecodedKeys);
  if (!CallerSequences.Pending.empty() && !wasHolding) CallerEscapeSince = platform::MonotonicMilliseconds();
}

// Milliseconds until a sequence the caller began counts as the keys it
// holds (-1: none is held).
int CallerEscapeWait() {
  if (CallerSequences.Pending.empty()) return -1;
  long long waited = platform::MonotonicMilliseconds() - CallerEscapeSince;
  return waited >= CallerEscapeTimeMs ? 0 : static_cast<int>(CallerEscapeTimeMs - waited);
}

bool RemoteKeyWaiting() {
  if (DecodedHead < DecodedKeys.size()) return true;
  DecodedKeys.clear();
  DecodedHead = 0;
  std::string characters;
  while (DecodedKeys.empty() && Line->ByteWaiting()) {
    std::uint8_t byte = Line->ReadByte();
    characters.clear();
    if (CallerUtf8) Utf8Keys.Take(byte, characters);
    else characters = static_cast<char>(byte);
    for (char c : characters) TakeCallerCharacter(c);
  }
  if (DecodedKeys.empty() && CallerEscapeWait() == 0) FlushPendingKeys(CallerSequences, DecodedKeys);
  return !DecodedKeys.empty();
}

std::uint8_t ReadRemoteKey() { return static_cast<std::uint8_t>(DecodedKeys[DecodedHead++]); }

constexpr const char* ForegroundTable[16] = {
    "\x1b[0;30m", "\x1b[0;34m", "\x1b[0;32m", "\x1b[0;36m", "\x1b[0;31m", "\x1b[0;35m", "\x1b[0;33m", "\x1b[0;37m",
    "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m", "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[1;37m",
};
constexpr const char* BackgroundDigits[8] = {"40", "44", "42", "46", "41", "45", "43", "47"};

bool Remote() { return !Term.LocalMode && Line != nullptr; }

// Every run of output counts: a cursor placed by GotoXY is still where it
// was put as long as nothing has been sent since.
std::uint64_t OutputCount = 0;
struct PlacedCursor {
  std::uint64_t AtOutput = ~std::uint64_t{0};
  int X = 0, Y = 0;
} Placed;

// The colours the caller's terminal draws with, as our own colour
// sequences left them, each part -1 while it is not known; all forgotten as
// soon as anything else that may change them goes out (text holding an ESC
// or a CSI byte: files, message text, other sequences). A colour it already
// has is not sent again.
struct CallerColours {
  int Foreground = -1;
  int Background = -1;
  int Blink = -1;
} Colours;

void ForgetColours() { Colours = {}; }

// Text to the caller and to the local screen (raw: through the console's
// ANSI interpreter). The two are independent, so each takes the run whole.
void SendBytes(std::string_view text, bool raw) {
  if (text.empty()) return;
  ++OutputCount;
  // ESC, or the one-byte CSI an 8-bit terminal may take 0x9B for.
  if (text.find_first_of("\x1b\x9b") != std::string_view::npos) ForgetColours();
  if (Remote()) {
    if (!CallerUtf8)
      Line->SendBlock(text);
    else
      for (char c : text) SendToCaller(static_cast<std::uint8_t>(c));
  }
  if (Term.RemoteOnly) return;
  if (raw && Term.AnsiMode)
    for (char c : text) ConsoleDeviceWrite(static_cast<std::uint8_t>(c));
  else
    WriteScreenText(text);
}

// A control sequence goes to the caller only. One that moves the cursor or
// clears leaves the caller's colours as they were; the colour operations
// keep them to change them themselves.
void SendSequence(std::string_view sequence, bool keepsColours = false) {
  bool saved = Term.RemoteOnly;
  CallerColours known = Colours;
  Term.RemoteOnly = true;
  SendText(sequence);
  Term.RemoteOnly = saved;
  if (keepsColours) Colours = known;
}

// The shortest way to the caller's cursor to (x, y): nothing when it is
// there, a move along the row when it is on it, else the full position.
std::string CursorMove(int x, int y) {
  std::string full = "\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "H";
  if (Placed.AtOutput != OutputCount || Placed.Y != y) return full;
  if (Placed.X == x) return "";
  int distance = x > Placed.X ? x - Placed.X : Placed.X - x;
  std::string along = "\x1b[" + (distance == 1 ? std::string() : std::to_string(distance)) + (x > Placed.X ? "C" : "D");
  return along.size() < full.size() ? along : full;
}

// Block until a key may be waiting or up to `ms` milliseconds pass.
void WaitBriefly(int ms) {
  FlushOutput();
  int escape = LocalKeyEscapeWait();
  if (escape >= 0 && escape < ms) ms = escape;
  int callerEscape = Remote() ? CallerEscapeWait() : -1;
  if (callerEscape >= 0 && callerEscape < ms) ms = callerEscape;
  int fds[2] = {LocalKeyboardFd(), Remote() ? Line->WaitFd() : -1};
  platform::WaitForInput(fds, 2, ms);
}

// Milliseconds to the next second of the clock, so that second-by-second
// checks see each second.
int UntilNextSecond() {
  int ms = 1000 - platform::Now().Hundredths * 10;
  return ms < 10 ? 10 : ms;
}

char Upper(std::uint8_t key) { return static_cast<char>(key >= 'a' && key <= 'z' ? key - 'a' + 'A' : key); }

enum class LineKind { Text, Mixed, Number };

void LineInput(std::string& buffer, int width, bool hidden, LineKind kind) {
  if (Term.SessionEnded) return;
  width = width < 1 ? 1 : width > 255 ? 255 : width;
  if (static_cast<int>(buffer.size()) > width) buffer.resize(static_cast<std::size_t>(width));
  ResetAttributes();
  ReverseVideo();
  int pad = width - static_cast<int>(buffer.size());
  SendText(buffer);
  SendText(util::Spaces(pad) + util::Backspaces(pad));
  bool done = false;
  while (!done && !Term.SessionEnded) {
    std::int32_t used0 = 0, used = 0, left = 0;
    CheckTimeLeft(used0, left);
    for (;;) {
      CheckTimeLeft(used, left);
      if (used - used0 > Term.InactivityLimit || left <= Term.TimeMargin) Term.SessionEnded = true;
      if (InputWaiting() || Term.SessionEnded) break;
      WaitBriefly(UntilNextSecond());
    }
    std::uint8_t key = ReadKey();
    if (kind != LineKind::Mixed) key = static_cast<std::uint8_t>(Upper(key));
    if (Term.SessionEnded) break;
    int length = static_cast<int>(buffer.size());
    if (key == 0x05) {
      SendText(util::Backspaces(length) + util::Spaces(length) + util::Backspaces(length));
      buffer.clear();
    } else if (key == 0x08) {
      if (!buffer.empty()) {
        buffer.pop_back();
        SendText("\b \b");
      }
    } else if (key == 0x09 || key == 0x0B || key == 0x0D) {
      done = true;
    } else if (kind == LineKind::Number ? (key >= '0' && key <= '9') : (key >= 0x20 && key <= 0xFE)) {
      if (length < width) {
        buffer += static_cast<char>(key);
        SendText(hidden ? std::string("X") : std::string(1, static_cast<char>(key)));
      }
    }
  }
  if (Term.SessionEnded) NewLine();
}

}  // namespace

void SetCallerLine(CallerLine* line) {
  Line = line;
  ForgetColours();
  Placed.AtOutput = ~std::uint64_t{0};
}

CallerLine* CurrentCallerLine() { return Line; }

bool CallerCarrier() { return Line == nullptr || Line->CarrierDetected(); }

void SendText(std::string_view text) { SendBytes(text, false); }

void SendLine(std::string_view text) {
  SendText(text);
  NewLine();
}

void NewLine() { SendText("\n\r"); }

void SendRaw(std::string_view text) { SendBytes(text, true); }

void RawNewLine() { SendRaw("\n\r"); }

void SendRawLine(std::string_view text) {
  SendRaw(text);
  RawNewLine();
}

std::string ForegroundSequence(int color) {
  return color >= 0 && color <= 15 ? ForegroundTable[color] : "";
}

// A background past 7 has no colour digits and, without them, no blink
// part either: nothing is sent (an empty "ESC[m" would reset every
// attribute on the caller's terminal). Blinking black is "ESC[5;40m".
std::string BackgroundSequence(int color) {
  int low = color & 0x7F;
  if (low > 7) return "";
  std::string sequence = "\x1b[";
  if ((color & 0x80) != 0) sequence += "5;";
  return sequence + BackgroundDigits[low] + "m";
}

// A dim foreground's sequence starts with a reset (after it the background
// is black and nothing blinks); a bright one's only sets bold and the
// colour.
void SetForeground(int color) {
  if (!Term.AnsiMode) return;
  if (color < 0 || color > 15) return;
  if (!Remote()) ForgetColours();
  bool already = Colours.Foreground == color && (color >= 8 || (Colours.Background == 0 && Colours.Blink == 0));
  if (!already) SendSequence(ForegroundSequence(color), true);
  Colours.Foreground = color;
  if (color < 8) Colours.Background = Colours.Blink = 0;
  if (!Remote()) ForgetColours();
  SetTextColor(static_cast<std::uint8_t>(color));
}

// A background sequence without the blink part leaves blinking as it was.
void SetBackground(int color) {
  if (!Term.AnsiMode) return;
  std::string sequence = BackgroundSequence(color);
  if (sequence.empty()) return;
  if (!Remote()) ForgetColours();
  bool blink = (color & 0x80) != 0;
  bool already = Colours.Background == (color & 0x07) && (!blink || Colours.Blink == 1);
  if (!already) SendSequence(sequence, true);
  Colours.Background = color & 0x07;
  if (blink) Colours.Blink = 1;
  if (!Remote()) ForgetColours();
  SetTextBackground(static_cast<std::uint8_t>(color & 0x07));
}

void ClearScreen() {
  if (!Term.AnsiMode) return;
  GotoXY(1, 1);
  SendSequence("\x1b[2J", true);
  ClearWindow();
}

void GotoXY(int x, int y) {
  if (!Term.AnsiMode) return;
  SendSequence(CursorMove(x, y), true);
  GotoWindowXY(x, y);
  if (Remote()) Placed = {OutputCount, x, y};
}

void ClearToEndOfLine() {
  if (!Term.AnsiMode) return;
  SendSequence("\x1b[K", true);
  ClearToEndOfWindowLine();
}

void SaveCursor() {
  if (!Term.AnsiMode) return;
  SendSequence("\x1b[s", true);
  Term.SavedX = WhereX();
  Term.SavedY = WhereY();
}

void RestoreCursor() {
  if (!Term.AnsiMode) return;
  SendSequence("\x1b[u");
  GotoWindowXY(Term.SavedX, Term.SavedY);
}

void ReverseVideo() {
  if (!Term.AnsiMode) return;
  SendSequence("\x1b[7m");
  Screen.Attr = 0x70;
}

void ResetAttributes() {
  if (!Term.AnsiMode) return;
  SendSequence("\x1b[0m");
  Screen.Attr = 0x07;
}

void ClearToScreenStart() {
  if (!Term.AnsiMode) return;
  int x = WhereX(), y = WhereY();
  GotoXY(1, y);
  SendText(util::Spaces(x - 1));
  for (int row = 1; row < y; ++row) {
    GotoXY(1, row);
    ClearToEndOfLine();
  }
  GotoXY(x, y);
}

void ClearToScreenEnd() {
  if (!Term.AnsiMode) return;
  int x = WhereX(), y = WhereY();
  ClearToEndOfLine();
  int lastRow = Screen.WinBottom - Screen.WinTop + 1;
  for (int row = y + 1; row <= lastRow; ++row) {
    GotoXY(1, row);
    ClearToEndOfLine();
  }
  GotoXY(x, y);
}

void ToggleAnsi() {
  Term.AnsiMode = !Term.AnsiMode;
  ForgetColours();
  Placed.AtOutput = ~std::uint64_t{0};
  ResetConsoleDevice();
}

bool InputWaiting() { return LocalKeyWaiting() || (Remote() && RemoteKeyWaiting()); }

std::uint8_t ReadKey() {
  KeyWasExtended = false;
  PendingScanCode = 0;
  if (LocalKeyWaiting()) {
    KeyWasLocal = true;
    std::uint8_t key = ReadLocalKey();
    if (key == 0 && LocalKeyWaiting()) {
      KeyWasExtended = true;
      PendingScanCode = ReadLocalKey();
    }
    return key;
  }
  KeyWasLocal = false;
  if (!Remote() || !RemoteKeyWaiting()) return 0;
  std::uint8_t key = ReadRemoteKey();
  if (key == 0) {  // only the decoder makes a zero: an extended key
    KeyWasExtended = true;
    PendingScanCode = RemoteKeyWaiting() ? ReadRemoteKey() : 0;
    return 0;
  }
  // Many terminals send DEL for their Backspace key.
  return key == 0x7F ? 0x08 : key;
}

bool LastKeyWasExtended() { return KeyWasExtended; }

std::uint8_t ReadScanCode() {
  std::uint8_t scan = PendingScanCode;
  PendingScanCode = 0;
  KeyWasExtended = false;
  return scan;
}

bool CallerKeyWaiting() { return Remote() && RemoteKeyWaiting(); }

std::uint8_t ReadCallerKey() { return CallerKeyWaiting() ? ReadRemoteKey() : 0; }

void SetCallerUtf8(bool utf8) {
  CallerUtf8 = utf8;
  Utf8Keys = Utf8Decoder{};
  CallerSequences = KeyDecoder{{}, true};
  CallerLastWasCr = false;
  DecodedKeys.clear();
  DecodedHead = 0;
}

bool CallerUsesUtf8() { return CallerUtf8; }

bool ProbeCallerUtf8() {
  if (!Remote() || !Term.AnsiMode) return false;
  // A two-byte UTF-8 character at column 1, then "where is the cursor?": a
  // UTF-8 terminal draws one character, any other two.
  for (char c : std::string_view("\r\xC3\xA9\x1b[6n")) Line->Send(static_cast<std::uint8_t>(c));
  Line->Flush();
  std::string answer;
  long long deadline = platform::MonotonicMilliseconds() + 1000;
  int column = 0;
  for (;;) {
    while (Line->ByteWaiting()) answer += static_cast<char>(Line->ReadByte());
    auto at = answer.find("\x1b[");
    auto end = answer.find('R', at == std::string::npos ? 0 : at);
    if (at != std::string::npos && end != std::string::npos) {
      auto semicolon = answer.find(';', at);
      std::int32_t value = 0;
      if (semicolon != std::string::npos && semicolon < end &&
          util::ParseWholeNumber(answer.substr(semicolon + 1, end - semicolon - 1), value, false))
        column = value;
      break;
    }
    long long left = deadline - platform::MonotonicMilliseconds();
    if (left <= 0 || !Line->CarrierDetected()) break;
    int fd = Line->WaitFd();
    if (!platform::WaitForInput(&fd, 1, static_cast<int>(left)) && !Line->ByteWaiting()) break;  // no answer
  }
  for (char c : std::string_view("\r\x1b[K")) Line->Send(static_cast<std::uint8_t>(c));
  Line->Flush();
  return column == 2;
}

bool LastKeyWasLocal() { return KeyWasLocal; }

void CheckTimeLeft(std::int32_t& used, std::int32_t& left) {
  if (platform::HangupSignalled() || (Remote() && !Line->CarrierDetected())) {
    Term.SessionEnded = true;
    LocalLine("[USER HUNG-UP]");
  } else if (!Remote() && Term.LocalInputEndsSession && !Term.SessionEnded && LocalKeyboardGone()) {
    Term.SessionEnded = true;
    LocalLine("[LOCAL INPUT ENDED]");
  }
  SessionTimeAt(util::SecondsSinceMidnight(), used, left);
}

void WaitForKey(std::int32_t& usedAtStart, std::int32_t& left, std::int32_t& usedNow) {
  Term.TickElapsed = false;
  CheckTimeLeft(usedAtStart, left);
  for (;;) {
    CheckTimeLeft(usedNow, left);
    if (Term.TickWanted && usedNow - usedAtStart > 0) Term.TickElapsed = true;
    if (usedNow - usedAtStart > Term.InactivityLimit || left <= Term.TimeMargin) Term.SessionEnded = true;
    if (InputWaiting() || Term.SessionEnded || Term.TickElapsed) break;
    WaitBriefly(UntilNextSecond());
  }
  if (Term.SessionEnded) Term.InactivityEnd = left > Term.TimeMargin;
  Term.TickWanted = false;
}

void WaitForKey() {
  std::int32_t start = 0, left = 0, now = 0;
  WaitForKey(start, left, now);
}

void InputText(std::string& text, int width, bool hidden) {
  if (Term.SessionEnded) return;
  LineInput(text, width, hidden, LineKind::Text);
  SetForeground(7);
}

void InputTextMixed(std::string& text, int width, bool hidden) {
  if (Term.SessionEnded) return;
  LineInput(text, width, hidden, LineKind::Mixed);
  SetForeground(7);
}

void InputNumber(std::int32_t& number, int width, bool hidden) {
  if (Term.SessionEnded) return;
  std::string buffer = number == 0 ? std::string() : std::to_string(number);
  LineInput(buffer, width, hidden, LineKind::Number);
  std::int32_t value = 0;
  if (!util::ParseWholeNumber(buffer, value, false)) value = 0;
  number = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) & 0xFFFF);
  SetForeground(7);
}

void FlushOutput() {
  if (Line != nullptr) Line->Flush();
  FlushLocalConsole();
  FlushLocalLines();
}

namespace {
long long LastInformedMs = 0;
constexpr long long InformEveryMs = 100;
}  // namespace

bool KeepCallerInformed() {
  long long now = platform::MonotonicMilliseconds();
  if (now - LastInformedMs < InformEveryMs) return false;
  LastInformedMs = now;
  if (Line != nullptr) Line->Pump();
  FlushLocalConsole();
  FlushLocalLines();
  return true;
}

platform::TransferOutcome RunFileTransfer(const std::string& program, const std::vector<std::string>& arguments,
                                          const std::string& directory, const platform::TransferLimits& given) {
  FlushOutput();
  platform::TransferOutcome outcome;
  if (Line == nullptr) {
    outcome.Failure = "a local session has no caller's line";
    return outcome;
  }
  // The transfer ends with the caller's time and his inactivity limit, as
  // a key wait would.
  std::int32_t used = 0, left = 0;
  CheckTimeLeft(used, left);
  const long long startMs = platform::MonotonicMilliseconds();
  const long long deadline = startMs + (static_cast<long long>(left) - Term.TimeMargin) * 1000;
  if (Term.SessionEnded || deadline <= startMs) {
    Term.SessionEnded = true;
    outcome.OutOfTime = !platform::HangupSignalled() && Line->CarrierDetected();
    outcome.CarrierLost = !outcome.OutOfTime;
    outcome.Failure = outcome.OutOfTime ? "your time is up" : "the caller's line is gone";
    return outcome;
  }
  platform::TransferLimits limits = given;
  limits.DeadlineMs = limits.DeadlineMs > 0 ? std::min(limits.DeadlineMs, deadline) : deadline;
  if (Term.InactivityLimit > 0)
    limits.IdleMs = std::min<long long>(limits.IdleMs, static_cast<long long>(Term.InactivityLimit) * 1000);
  while (Line->ByteWaiting()) Line->ReadByte();
  outcome = Line->RunTransfer(program, arguments, directory, limits);
  // The other side's closing bytes ("OO" after ZMODEM, or the rest of a
  // cancelled transfer) come a moment later: they are no keys. What keeps
  // coming past a moment and a half is the caller's, and the carrier, his
  // time and the deadline end the wait as they end any.
  constexpr int QuietMs = 300, DrainMs = 1500, DrainBytes = 65536;
  const long long drainEnd = std::min(platform::MonotonicMilliseconds() + DrainMs, limits.DeadlineMs);
  long long quietSince = platform::MonotonicMilliseconds();
  for (int drained = 0; drained < DrainBytes && Line->CarrierDetected() && !platform::HangupSignalled();) {
    long long now = platform::MonotonicMilliseconds();
    if (now >= drainEnd || now - quietSince >= QuietMs) break;
    if (Line->ByteWaiting()) {
      Line->ReadByte();
      ++drained;
      quietSince = now;
      continue;
    }
    int fd = Line->WaitFd();
    int waitMs = static_cast<int>(std::min<long long>({QuietMs - (now - quietSince), drainEnd - now, 100}));
    platform::WaitForInput(fd >= 0 ? &fd : nullptr, fd >= 0 ? 1 : 0, std::max(1, waitMs));
  }
  CheckTimeLeft(used, left);
  if (left <= Term.TimeMargin || outcome.OutOfTime) Term.SessionEnded = true;
  return outcome;
}

bool CallerLineBinary() { return Line == nullptr || Line->CarriesBinary(); }

void Delay(int milliseconds) {
  FlushOutput();
  platform::WaitForInput(nullptr, 0, milliseconds);
}

void ResetTerminal() {
  Term = TerminalState{};
  Line = nullptr;
  SetCallerUtf8(false);
  KeyWasLocal = false;
  CallerPort = PortState{};
  ResetScreen();
  ResetConsoleDevice();
}

}  // namespace terminal
