// The local screen model.
#include "terminal/screen_model.h"

#include <algorithm>

namespace terminal {

ScreenModel Screen;

namespace {
void ClearCells(int left, int right, int y, std::uint8_t attr) {
  for (int x = left; x <= right; ++x) CellAt(x, y) = Cell{' ', attr};
}

// At the window's bottom row the window scrolls instead of the cursor moving down.
void LineFeed() {
  if (Screen.Y < Screen.WinBottom)
    ++Screen.Y;
  else
    ScrollWindowUp();
}
}  // namespace

void ResetScreen() { Screen = ScreenModel{}; }

// Coordinates outside the screen are clamped to its edge, so CellAt(0, y) is column 1 and no index
// ever leaves Cells.
Cell& CellAt(int x, int y) {
  x = std::clamp(x, 1, ScreenModel::Width);
  y = std::clamp(y, 1, ScreenModel::Height);
  return Screen.Cells[static_cast<std::size_t>((y - 1) * ScreenModel::Width + (x - 1))];
}

std::string RowText(int y) {
  std::string text;
  for (int x = 1; x <= ScreenModel::Width; ++x) text += static_cast<char>(CellAt(x, y).Char);
  return text;
}

// Background bits 4-6 are kept, while foreground and blink come from `color`: Attr 0x17 with color
// 0x8E gives 0x10 | 0x8E = 0x9E.
void SetTextColor(std::uint8_t color) {
  Screen.Attr = static_cast<std::uint8_t>((Screen.Attr & 0x70) | (color & 0x8F));
}

// Only the low three bits of `color` are used, so a background is never bright; foreground and
// blink are kept.
void SetTextBackground(std::uint8_t color) {
  Screen.Attr = static_cast<std::uint8_t>((Screen.Attr & 0x8F) | ((color & 0x07) << 4));
}

void ClearWindow() {
  for (int y = Screen.WinTop; y <= Screen.WinBottom; ++y) ClearCells(Screen.WinLeft, Screen.WinRight, y, Screen.Attr);
  Screen.X = Screen.WinLeft;
  Screen.Y = Screen.WinTop;
}

void ClearToEndOfWindowLine() { ClearCells(Screen.X, Screen.WinRight, Screen.Y, Screen.Attr); }

// Coordinates are 1-based within the window; a place outside it leaves the cursor where it was.
void GotoWindowXY(int x, int y) {
  int ax = Screen.WinLeft + x - 1;
  int ay = Screen.WinTop + y - 1;
  if (x < 1 || y < 1 || ax > Screen.WinRight || ay > Screen.WinBottom) return;
  Screen.X = ax;
  Screen.Y = ay;
}

int WhereX() { return Screen.X - Screen.WinLeft + 1; }

int WhereY() { return Screen.Y - Screen.WinTop + 1; }

// A rectangle that is off the screen or inverted is ignored; a valid one homes the cursor to its
// top-left corner.
void SetWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > ScreenModel::Width || bottom > ScreenModel::Height || left > right ||
      top > bottom)
    return;
  Screen.WinLeft = left;
  Screen.WinTop = top;
  Screen.WinRight = right;
  Screen.WinBottom = bottom;
  Screen.X = left;
  Screen.Y = top;
}

// Only the window's columns move; the freed bottom row is blanked in the current attribute.
void ScrollWindowUp() {
  // Row by row: each window row takes the one below it.
  for (int y = Screen.WinTop; y < Screen.WinBottom; ++y) {
    Cell* from = &CellAt(Screen.WinLeft, y + 1);
    std::copy(from, from + (Screen.WinRight - Screen.WinLeft + 1), &CellAt(Screen.WinLeft, y));
  }
  ClearCells(Screen.WinLeft, Screen.WinRight, Screen.WinBottom, Screen.Attr);
}

// BEL is counted in Bells rather than drawn, and backspace stops at the window's left edge. Any
// other byte is drawn, and past the right edge the cursor wraps to the next line.
void WriteScreenByte(std::uint8_t byte) {
  switch (byte) {
    case 0x07:
      ++Screen.Bells;
      return;
    case 0x08:
      if (Screen.X > Screen.WinLeft) --Screen.X;
      return;
    case 0x0D:
      Screen.X = Screen.WinLeft;
      return;
    case 0x0A:
      LineFeed();
      return;
    default:
      break;
  }
  CellAt(Screen.X, Screen.Y) = Cell{byte, Screen.Attr};
  if (++Screen.X > Screen.WinRight) {
    Screen.X = Screen.WinLeft;
    LineFeed();
  }
}

void WriteScreenText(std::string_view text) {
  for (char c : text) WriteScreenByte(static_cast<std::uint8_t>(c));
}

}  // namespace terminal
