// The local console.
#include "terminal/local_console.h"

#include <deque>
#include <string>

#include "platform/console_tty.h"
#include "platform/process.h"
#include "terminal/console_renderer.h"
#include "terminal/key_decoder.h"
#include "terminal/local_lines.h"
#include "terminal/screen_model.h"

namespace terminal {

namespace {

// How long a lone ESC waits for the rest of a key sequence.
constexpr int EscapeTimeMs = 50;

struct ConsoleState {
  bool Shown = false;
  bool ReadsInput = false;  // headless, its keys from standard input (a script)
  bool KeyboardGone = false;
  bool Utf8 = false;
  ShownFrame Frame;
  KeyDecoder Decoder;
  long long EscapeSince = 0;
  std::deque<std::uint8_t> Keys;
  // A look that found no keys answers the next questions too, until the
  // program waits or a moment passes: a screen asks many times while it
  // is drawn.
  bool Dropped = false;  // the terminal did not take the last drawing whole
  bool LookFoundNothing = false;
  std::uint64_t LookedAtWait = 0;
  long long LookedAtMs = 0;
};

// How long a look at the keyboard that found nothing stays good.
constexpr int KeyboardFreshMs = 20;

ConsoleState Console;

void TakeKeyboardInput(bool fresh = false) {
  if ((!Console.Shown && !Console.ReadsInput) || Console.KeyboardGone) return;
  long long now = platform::MonotonicMilliseconds();
  if (!fresh && Console.LookedAtWait != platform::InputWaits() &&
      platform::LastWaitFoundNothingOn(platform::ConsoleInputFd())) {
    // The wait that just ended looked at the keyboard already.
    Console.LookFoundNothing = true;
    Console.LookedAtWait = platform::InputWaits();
    Console.LookedAtMs = now;
  }
  if (!fresh && Console.LookFoundNothing && Console.Decoder.Pending.empty() &&
      Console.LookedAtWait == platform::InputWaits() && now - Console.LookedAtMs < KeyboardFreshMs)
    return;
  std::string bytes;
  if (!platform::ReadConsoleAvailable(bytes)) Console.KeyboardGone = true;
  // The read takes all there is: either way the keyboard has nothing more
  // just now (what it read is in Keys).
  Console.LookFoundNothing = true;
  Console.LookedAtWait = platform::InputWaits();
  Console.LookedAtMs = now;
  std::string keys;
  if (!bytes.empty()) {
    DecodeKeys(Console.Decoder, bytes, keys);
    if (!Console.Decoder.Pending.empty()) Console.EscapeSince = platform::MonotonicMilliseconds();
  }
  if (!Console.Decoder.Pending.empty() &&
      (Console.KeyboardGone || platform::MonotonicMilliseconds() - Console.EscapeSince >= EscapeTimeMs))
    FlushPendingKeys(Console.Decoder, keys);
  for (char c : keys) Console.Keys.push_back(static_cast<std::uint8_t>(c));
}

}  // namespace

void StartLocalConsole(bool show) {
  // Copied from a named fresh state: GCC 12 takes the members of a
  // temporary for uninitialised once optimised.
  static const ConsoleState Fresh;
  Console = Fresh;
  if (show && platform::ConsoleIsTerminal() && platform::EnterConsoleRawMode()) {
    Console.Shown = true;
    Console.Utf8 = platform::LocaleIsUtf8();
    // Start from a clean terminal: every cell is drawn on the first flush.
    platform::WriteConsole("\x1b[0m\x1b[2J");
  }
}

void StopLocalConsole() {
  if (!Console.Shown) return;
  FlushLocalConsole();
  // Leave the cursor below what the session left on the screen.
  int row = 1;
  for (int y = 1; y <= ScreenModel::Height; ++y)
    if (RowText(y).find_first_not_of(' ') != std::string::npos) row = y;
  if (Screen.Y > row) row = Screen.Y;
  platform::WriteConsole("\x1b[0m\x1b[" + std::to_string(row) + ";1H\r\n");
  platform::RestoreConsoleMode();
  Console.Shown = false;
}

bool LocalConsoleShown() { return Console.Shown; }

void FlushLocalConsole() {
  if (!Console.Shown) {
    Screen.Bells = 0;
    return;
  }
  std::string out = RenderChanges(Screen, Console.Frame, Console.Utf8);
  for (; Screen.Bells > 0; --Screen.Bells) out += '\a';
  if (out.empty()) return;
  // After output the terminal did not take, it is drawn whole again, the
  // first ESC ending any sequence cut short.
  if (Console.Dropped) out.insert(0, "\x1b[0m");
  Console.Dropped = !platform::WriteConsole(out);
  if (Console.Dropped) Console.Frame = ShownFrame{};
}

int LocalKeyboardFd() {
  return (Console.Shown || Console.ReadsInput) && !Console.KeyboardGone ? platform::ConsoleInputFd() : -1;
}

void ReadLocalKeysFromInput() {
  if (!Console.Shown) Console.ReadsInput = true;
}

bool LocalKeyboardGone() { return (Console.Shown || Console.ReadsInput) && Console.KeyboardGone; }

int LocalKeyEscapeWait() {
  if (Console.Decoder.Pending.empty()) return -1;
  long long waited = platform::MonotonicMilliseconds() - Console.EscapeSince;
  return waited >= EscapeTimeMs ? 0 : static_cast<int>(EscapeTimeMs - waited);
}

bool LocalKeyWaiting() {
  if (Console.Keys.empty()) TakeKeyboardInput();
  return !Console.Keys.empty();
}

std::uint8_t ReadLocalKey() {
  if (!LocalKeyWaiting()) return 0;
  std::uint8_t key = Console.Keys.front();
  Console.Keys.pop_front();
  return key;
}

int PeekLocalKey() { return LocalKeyWaiting() ? Console.Keys.front() : -1; }

void PushLocalKeys(std::string_view keys) {
  for (char c : keys) Console.Keys.push_back(static_cast<std::uint8_t>(c));
}

void DiscardLocalKeys() {
  TakeKeyboardInput(true);
  Console.Keys.clear();
}

void SuspendLocalConsole() {
  if (!Console.Shown) return;
  FlushLocalConsole();
  platform::WriteConsole("\x1b[0m\x1b[2J\x1b[1;1H");
  platform::RestoreConsoleMode();
}

void SayOnHandedOverConsole(std::string_view text) {
  if (Console.Shown) {
    platform::WriteConsole(std::string(text) + "\r\n");
    return;
  }
  LocalLine(text);
  FlushLocalLines();
}

void ResumeLocalConsole() {
  if (!Console.Shown) return;
  platform::EnterConsoleRawMode();
  platform::WriteConsole("\x1b[0m\x1b[2J");
  Console.Frame = ShownFrame{};
  FlushLocalConsole();
}

void RingLocalBell() {
  if (Console.Shown) ++Screen.Bells;
}

}  // namespace terminal
