// Prompts, the command-key translator and small drawings.
#include "terminal/prompts.h"

#include <array>

#include "config/settings.h"
#include "terminal/local_console.h"
#include "terminal/terminal.h"
#include "util/text.h"

namespace terminal {

// Turns key presses into prompt answers and command codes, and draws the shared list, menu and box
// frames. Each prompt loops on WaitForKey and an upper-cased key until it gets an accepted key or
// Term.SessionEnded is set, so it still returns an answer when the session ends. ReadCommandKey
// keeps its escape and Ctrl-K progress in CommandKeys across calls, one key per call.
// MoveInPagedList consumes the codes it returns and reads the row chosen after Ctrl-K from that
// same state. Most drawing pieces set the background back to 0 when they finish.
CommandKeyState CommandKeys;

namespace {

// Only ASCII a to z change, so bytes above 127, such as the 224 help code, pass through unchanged.
std::uint8_t UpperKey(std::uint8_t key) {
  return key >= 'a' && key <= 'z' ? static_cast<std::uint8_t>(key - 'a' + 'A') : key;
}

std::uint8_t ReadUpperKey() { return UpperKey(ReadKey()); }

// Each "\b \b" steps back, blanks the cell and steps back again, so `times` is the number of
// characters to remove, e.g. 5 for "[Y/n]".
void Erase(int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += "\b \b";
  SendText(text);
}

// Plain keys of the command table.
constexpr std::array<std::uint16_t, 256> MakeKeyTable() {
  // Every byte not set below maps to None, including 0, so a call that finds no key translates to
  // None. ESC (27) and Ctrl-K (11) are also None here; ReadCommandKey handles the key that follows
  // them.
  std::array<std::uint16_t, 256> t{};
  for (auto& code : t) code = Command::None;
  // Enter (13) shares Next with N, and line feed (10) shares Previous with P.
  t['Q'] = 0;   t['N'] = 2;   t[13] = 2;    t['P'] = 3;   t[10] = 3;    t['F'] = 4;
  t['B'] = 5;   t[9] = 6;     t['H'] = 7;   t['?'] = 7;   t['C'] = 8;   t['S'] = 9;
  t['I'] = 10;  t[20] = 11;   t['Y'] = 100; t['D'] = 101; t['1'] = 102; t['3'] = 103;
  t['4'] = 104; t['6'] = 105; t['7'] = 106; t['5'] = 107; t['2'] = 108; t['V'] = 109;
  t['R'] = 110; t['E'] = 111; t['^'] = 112; t['Z'] = 113; t['W'] = 114; t['M'] = 115;
  // Ctrl-E (5), Ctrl-X (24) and Ctrl-D (4) give CursorUp, CursorDown and CursorRight. Ctrl-V (22)
  // and 224, the byte GetHotKey makes of Insert, both give HelpKey.
  t['U'] = 116; t[22] = 119;  t[224] = 119; t[16] = 120;  t[5] = 121;   t[24] = 122;
  t[4] = 123;   t['T'] = 125; t['A'] = 126; t[' '] = 127; t['X'] = 128; t['G'] = 129;
  t['L'] = Command::Search;
  t['['] = Command::ThreadPrevious;
  t[']'] = Command::ThreadNext;
  t['J'] = Command::ThreadList;
  return t;
}
constexpr auto KeyTable = MakeKeyTable();

// Extended keys of the local keyboard, by scan code.
std::uint16_t ScanCodeCommand(std::uint8_t scan) {
  // These are the PC keyboard's scan codes: 0x48 up arrow, 0x50 down, 0x4D right, 0x4B left, 0x52
  // Insert, 0x47 Home, 0x4F End.
  switch (scan) {
    case 0x48:
      return Command::CursorUp;
    case 0x50:
      return Command::CursorDown;
    case 0x4D:
      return Command::CursorRight;
    case 0x4B:
      return Command::CursorLeft;
    case 0x52:
      return Command::HelpKey;
    case 0x47:
      return Command::Home;
    case 0x4F:
      return Command::End;
    default:
      return Command::None;
  }
}

template <typename T>
void AskInRange(T& number, int low, int high, int width) {
  // Works on a 32-bit copy so one loop serves all three widths. The saved cursor is restored
  // before each try, so a rejected number is typed over in place. When the session ends, the last
  // value typed is stored even if it lies outside low..high.
  std::int32_t value = number;
  SaveCursor();
  do {
    RestoreCursor();
    InputNumber(value, width, false);
  } while (!(low <= value && value <= high) && !Term.SessionEnded);
  SetBackground(0);
  number = static_cast<T>(value);
}

}  // namespace

bool AskYesNo(bool defaultYes) {
  SetForeground(15);
  SendText(defaultYes ? "[Y/n]" : "[y/N]");
  std::uint8_t key = 0;
  do {
    WaitForKey();
    key = ReadUpperKey();
  } while (!Term.SessionEnded && key != 13 && key != 'N' && key != 'Y');
  Erase(5);
  // An ended session always answers No. Otherwise N is No, Y is Yes and Enter gives the default.
  // "No! " carries a trailing space so it covers the same four columns as "Yes!".
  bool yes = !(Term.SessionEnded || key == 'N' || (key == 13 && !defaultYes));
  SendLine(yes ? "Yes!" : "No! ");
  return yes;
}

char AskMaleFemale() {
  SetForeground(15);
  SendText("[M/F]");
  std::uint8_t key = 0;
  do {
    WaitForKey();
    key = ReadUpperKey();
  } while (key != 'M' && key != 'F' && !Term.SessionEnded);
  Erase(5);
  // An ended session answers Male.
  if (Term.SessionEnded || key == 'M') {
    SendLine("Male!");
    return 'M';
  }
  SendLine("Female!");
  return 'F';
}

void PressEnter() {
  SetForeground(15);
  SendText("< ENTER >");
  WaitForKey();
  // Any key continues and is discarded; then the nine characters of "< ENTER >" are erased.
  ReadKey();
  Erase(9);
}

std::string YesNoText(bool flag) { return flag ? "Yes!" : "No! "; }

std::uint8_t GetHotKey(std::string_view allowed) {
  std::uint8_t key = InputWaiting() ? ReadUpperKey() : 0;
  // An extended key is a zero and its scan code. Insert is the help key;
  // any other is no key.
  if (key == 0 && LastKeyWasExtended()) key = ReadScanCode() == 0x52 ? 224 : 0;
  // Enter and line feed never count as hot keys, even when `allowed` lists them.
  if (key == 0 || key == 13 || key == 10) return 0;
  // `allowed` is upper-cased to match the already upper-cased key, so "yn" accepts both y and Y.
  std::string keys = util::UpperCase(allowed);
  return keys.find(static_cast<char>(key)) != std::string::npos ? key : 0;
}

void AskNumberInRange(std::uint8_t& number, int low, int high, int width) { AskInRange(number, low, high, width); }
void AskNumberInRange(std::uint16_t& number, int low, int high, int width) { AskInRange(number, low, high, width); }
void AskNumberInRange(std::int16_t& number, int low, int high, int width) { AskInRange(number, low, high, width); }


// Each call reads at most one byte, so a multi-byte sequence takes several calls. For example, ESC
// [ A gives None, None, then CursorUp (121).
std::uint16_t ReadCommandKey() {
  CommandKeyState& s = CommandKeys;
  std::uint16_t result = Command::None;
  bool waiting = InputWaiting();
  std::uint8_t key = waiting ? ReadUpperKey() : 0;
  bool finished = false;
  bool flagJustSet = false;

  // After Ctrl-K this call always returns LineSelected. A..Z (lower case is upper-cased first) or
  // Ctrl-A..Ctrl-Z picks row 0..25; any other key, or no key, leaves SelectedLine as it was.
  if (s.PreviousKey == 11) {
    result = Command::LineSelected;
    if (key >= 'A' && key <= 'Z') s.SelectedLine = static_cast<std::uint16_t>(key - 'A');
    else if (key >= 1 && key <= 26) s.SelectedLine = static_cast<std::uint16_t>(key - 1);
    s.PreviousKey = key;
    return result;
  }
  // Set when the two previous keys were ESC and '['. A..D become the four cursor codes; any other
  // final byte not named below gives None.
  if (s.EscapeBracket) {
    result = key == 'A' ? 121 : key == 'B' ? 122 : key == 'C' ? 123 : key == 'D' ? 124 : Command::None;
    // Home and End as terminals send them (ESC [ H, ESC [ F; ESC [ K as the editor takes it).
    if (key == 'H') result = Command::Home;
    if (key == 'F' || key == 'K') result = Command::End;
    finished = true;
  }
  // When ESC is followed by something other than '[', the flag is cleared and that key is
  // translated normally, so ESC then Q still gives Quit.
  if (s.PreviousKey == 27) {
    s.EscapeBracket = key == '[';
    flagJustSet = s.EscapeBracket;
    result = Command::None;
  } else {
    s.EscapeBracket = false;
  }
  if (!finished && !flagJustSet) {
    if (waiting && key == 0 && LastKeyWasExtended()) {
      result = ScanCodeCommand(ReadScanCode());  // an extended key: its scan code with it
    } else {
      result = KeyTable[key];
    }
  }
  // Stored even when it is 0, so a call that finds no key ends any pending ESC or Ctrl-K sequence.
  s.PreviousKey = key;
  return result;
}

// Both the letter keys and the cursor keys reach each case. Example with count 50: at top 1,
// PageForward gives top 22 and current 22; a second press gives top 43. PageBack from 43 gives 22,
// and from top 1 nothing changes because top is below 22.
bool MoveInPagedList(std::uint16_t command, std::int32_t count, std::int32_t& top, std::int32_t& current,
                     bool& moved, bool& paged) {
  switch (command) {
    case 2:
    case 122:
      // Next stops at top + 21 or at count, whichever comes first.
      if (current < top + 21 && current < count) {
        ++current;
        moved = true;
      }
      return true;
    case 3:
    case 121:
      if (current > top) {
        --current;
        moved = true;
      }
      return true;
    case 4:
    case 123:
      if (top + 21 < count) {
        top += 21;
        current = top;
        paged = true;
      }
      return true;
    case 5:
    case 124:
      if (top >= 22) {
        top -= 21;
        current = top;
        paged = true;
      }
      return true;
    case Command::LineSelected:
      // Example: at top 22, Ctrl-K then C picks row 2, so current becomes 24, unless that would
      // pass count.
      if (top + CommandKeys.SelectedLine <= count) {
        current = top + CommandKeys.SelectedLine;
        moved = true;
      }
      return true;
    default:
      return false;
  }
}

void DrawListFrame(std::string_view title, std::string_view legend) {
  SetBackground(0);
  ClearScreen();
  SetForeground(config::Settings.ColorFore2);
  SetBackground(config::Settings.ColorBack3);
  GotoXY(1, 1);
  ClearToEndOfLine();
  SendText(title);
  GotoXY(1, 24);
  ClearToEndOfLine();
  SendText(legend);
  SetBackground(0);
}

void DrawTitleBar(std::string_view title) {
  SetBackground(0);
  ClearScreen();
  SetBackground(config::Settings.ColorBack1);
  SetForeground(config::Settings.ColorFore1);
  ClearToEndOfLine();
  SendText(title);
  SetBackground(0);
}

// Each row is x2 - x1 + 2 characters wide. For x1 10 and x2 20 that is a corner, ten dashes and a
// corner. The inner rows are blanks between bars, drawn in the second background colour.
void DrawBox(int x1, int y1, int x2, int y2) {
  SetBackground(config::Settings.ColorBack2);
  std::string edge(1, '+');
  edge += util::RepeatText("-", x2 - x1);
  edge += '+';
  GotoXY(x1, y1);
  SendText(edge);
  for (int y = y1 + 1; y < y2; ++y) {
    GotoXY(x1, y);
    std::string row(1, '|');
    row += util::Spaces(x2 - x1);
    row += '|';
    SendText(row);
  }
  GotoXY(x1, y2);
  SendText(edge);
  SetBackground(0);
}

void SendColoured(std::string_view text) {
  SetForeground(config::Settings.ColorText);
  // Bytes 1 and 2 only switch colour and are never sent; every other byte is sent on its own.
  for (char c : text) {
    if (c == 0x01)
      SetForeground(config::Settings.ColorSpec);
    else if (c == 0x02)
      SetForeground(config::Settings.ColorText);
    else
      SendText(std::string_view(&c, 1));
  }
}

void ShowNotice(std::string_view text, int seconds) {
  std::int32_t used = 0, left = 0;
  CheckTimeLeft(used, left);
  SetBackground(config::Settings.ColorBack2);
  SetForeground(config::Settings.ColorFore1);
  GotoXY(1, 7);
  ClearToEndOfLine();
  SendText(text);
  // The pause is in milliseconds. Keys typed during it are drained afterwards, so they cannot
  // answer the next prompt.
  Delay(seconds * 1000);
  SetBackground(0);
  while (InputWaiting()) ReadKey();
}

void PromptArea() {
  SetForeground(config::Settings.ColorText);
  GotoXY(1, 10);
  ClearToScreenEnd();
}

// The PC played a rising and falling tone on its speaker; a terminal has
// its bell.
void Chime() { RingLocalBell(); }

// `told` must persist across calls so the notice appears only once, when `waitedMs` first reaches
// 2000. When the time left falls within Term.TimeMargin, the session is ended here, so every other
// prompt loop stops as well.
bool WaitForAnotherNode(int waitedMs, bool& told, std::string_view notice) {
  if (waitedMs >= 2000 && !told) {
    SetForeground(config::Settings.ColorHigh);
    SendLine(notice);
    told = true;
  }
  std::int32_t used = 0, left = 0;
  CheckTimeLeft(used, left);
  if (left <= Term.TimeMargin) Term.SessionEnded = true;
  if (Term.SessionEnded) return false;
  Delay(200);
  return true;
}

}  // namespace terminal
