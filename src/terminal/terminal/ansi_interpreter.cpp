// The ANSI console driver's interpretation of output bytes.
#include "terminal/ansi_interpreter.h"

#include <algorithm>

#include "terminal/screen_model.h"

namespace terminal {

// The parser state lives here between calls, so a sequence split over several writes is still read
// as one.
AnsiInterpreter ConsoleDevice;

namespace {

// ANSI colour numbers (black, red, green, yellow, blue, magenta, cyan,
// white) as PC colours.
constexpr std::uint8_t AnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A missing or zero parameter takes the fallback, so ESC[0A moves up one line just as ESC[A does.
int Param(std::size_t i, int fallback) {
  const auto& p = ConsoleDevice.Params;
  return i < p.size() && p[i] > 0 ? p[i] : fallback;
}

int WindowWidth() { return Screen.WinRight - Screen.WinLeft + 1; }
int WindowHeight() { return Screen.WinBottom - Screen.WinTop + 1; }

// Clamping into the window means a move past an edge stops at that edge instead of being dropped
// by GotoWindowXY.
void MoveTo(int x, int y) { GotoWindowXY(std::clamp(x, 1, WindowWidth()), std::clamp(y, 1, WindowHeight())); }

// Parameters apply in order to a copy of the attribute, and an empty list acts as 0. Reverse (7)
// swaps the three colour bits of each half and keeps bright and blink: 0x1E becomes 0x08 | 0x60 |
// 0x01 = 0x69.
void SelectGraphicRendition() {
  std::vector<int> params = ConsoleDevice.Params;
  if (params.empty()) params.push_back(0);
  std::uint8_t a = Screen.Attr;
  for (int p : params) {
    if (p == 0) {
      a = 0x07;
    } else if (p == 1) {
      a |= 0x08;
    } else if (p == 5) {
      a |= 0x80;
    } else if (p == 7) {
      a = static_cast<std::uint8_t>((a & 0x88) | ((a & 0x07) << 4) | ((a >> 4) & 0x07));
    } else if (p == 8) {
      // Concealed text takes the background as its foreground colour.
      a = static_cast<std::uint8_t>((a & 0xF0) | ((a >> 4) & 0x07));
    } else if (p == 22) {
      a &= static_cast<std::uint8_t>(~0x08);
    } else if (p == 25) {
      a &= 0x7F;
    } else if (p >= 30 && p <= 37) {
      a = static_cast<std::uint8_t>((a & 0xF8) | AnsiToPc[p - 30]);
    } else if (p == 39) {
      a = static_cast<std::uint8_t>((a & 0xF8) | 0x07);
    } else if (p >= 40 && p <= 47) {
      a = static_cast<std::uint8_t>((a & 0x8F) | (AnsiToPc[p - 40] << 4));
    } else if (p == 49) {
      a &= 0x8F;
    }
  }
  Screen.Attr = a;
}

// Mode 2 clears the window and homes the cursor. Mode 0 clears from the cursor to the window's end
// and mode 1 from its start up to the cursor, cursor cell included; both leave the cursor where it
// was.
void EraseInDisplay(int mode) {
  if (mode == 2) {
    ClearWindow();
    return;
  }
  int x = Screen.X, y = Screen.Y;
  if (mode == 0) {
    ClearToEndOfWindowLine();
    for (int row = y + 1; row <= Screen.WinBottom; ++row) {
      Screen.X = Screen.WinLeft;
      Screen.Y = row;
      ClearToEndOfWindowLine();
    }
  } else if (mode == 1) {
    for (int row = Screen.WinTop; row <= y; ++row)
      for (int col = Screen.WinLeft; col <= (row == y ? x : Screen.WinRight); ++col)
        CellAt(col, row) = Cell{' ', Screen.Attr};
  }
  Screen.X = x;
  Screen.Y = y;
}

// Mode 0 clears from the cursor to the window's right edge, mode 1 from the left edge to the
// cursor, and any other mode the whole window row; the cursor does not move.
void EraseInLine(int mode) {
  int x = Screen.X;
  int from = mode == 0 ? x : Screen.WinLeft;
  int to = mode == 1 ? x : Screen.WinRight;
  for (int col = from; col <= to; ++col) CellAt(col, Screen.Y) = Cell{' ', Screen.Attr};
}

// The final byte of a control sequence.
void Dispatch(char final) {
  switch (final) {
    case 'A':
      MoveTo(WhereX(), WhereY() - Param(0, 1));
      break;
    case 'B':
      MoveTo(WhereX(), WhereY() + Param(0, 1));
      break;
    case 'C':
      MoveTo(WhereX() + Param(0, 1), WhereY());
      break;
    case 'D':
      MoveTo(WhereX() - Param(0, 1), WhereY());
      break;
    case 'H':
    case 'f':
      // The parameters are row then column, so the second one gives x.
      MoveTo(Param(1, 1), Param(0, 1));
      break;
    case 'J':
      EraseInDisplay(ConsoleDevice.Params.empty() ? 0 : ConsoleDevice.Params[0]);
      break;
    case 'K':
      EraseInLine(ConsoleDevice.Params.empty() ? 0 : ConsoleDevice.Params[0]);
      break;
    case 'm':
      SelectGraphicRendition();
      break;
    case 's':
      // Saved in window coordinates, the same ones MoveTo restores.
      ConsoleDevice.SavedX = WhereX();
      ConsoleDevice.SavedY = WhereY();
      break;
    case 'u':
      MoveTo(ConsoleDevice.SavedX, ConsoleDevice.SavedY);
      break;
    default:
      break;  // modes, reports and the rest have no local effect
  }
}

void WriteGround(std::uint8_t byte) {
  if (byte == 0x1B) {
    ConsoleDevice.Mode = AnsiInterpreter::State::Escape;
    return;
  }
  if (byte == 0x09) {
    // Tab stops are columns 9, 17, 25 and so on. In an 80-column window from column 75 the stop is
    // 81: spaces fill to column 80, and the space written there wraps the cursor to the next line.
    int next = ((WhereX() - 1) / 8 + 1) * 8 + 1;
    while (WhereX() < next && WhereX() < WindowWidth()) WriteScreenByte(' ');
    if (WhereX() < next) WriteScreenByte(' ');
    return;
  }
  WriteScreenByte(byte);
}

}  // namespace

void ResetConsoleDevice() { ConsoleDevice = AnsiInterpreter{}; }

void ConsoleDeviceWrite(std::uint8_t byte) {
  AnsiInterpreter& d = ConsoleDevice;
  switch (d.Mode) {
    case AnsiInterpreter::State::Ground:
      WriteGround(byte);
      return;
    case AnsiInterpreter::State::Escape:
      // After ESC, any byte but "[" drops the ESC and is written as plain text; a second ESC keeps
      // waiting.
      if (byte == '[') {
        d.Mode = AnsiInterpreter::State::Csi;
        d.Params.clear();
        d.ParamStarted = false;
      } else {
        d.Mode = AnsiInterpreter::State::Ground;
        if (byte != 0x1B) WriteGround(byte);
        else d.Mode = AnsiInterpreter::State::Escape;
      }
      return;
    case AnsiInterpreter::State::Csi:
      if (byte >= '0' && byte <= '9') {
        if (!d.ParamStarted) {
          d.Params.push_back(0);
          d.ParamStarted = true;
        }
        // Each number is capped at 9999 so that a long run of digits cannot overflow.
        d.Params.back() = std::min(d.Params.back() * 10 + (byte - '0'), 9999);
      } else if (byte == ';') {
        // An empty field, as in "ESC[;5H", is kept as 0 so that later fields stay in their places.
        if (!d.ParamStarted) d.Params.push_back(0);
        d.ParamStarted = false;
      } else if (byte >= 0x40 && byte <= 0x7E) {
        d.Mode = AnsiInterpreter::State::Ground;
        Dispatch(static_cast<char>(byte));
      } else if (byte == 0x1B) {
        d.Mode = AnsiInterpreter::State::Escape;
      }
      // Private markers and intermediates ('?', '=', ' ') are passed over.
      return;
  }
}

void ConsoleDeviceWrite(std::string_view bytes) {
  for (char c : bytes) ConsoleDeviceWrite(static_cast<std::uint8_t>(c));
}

}  // namespace terminal
