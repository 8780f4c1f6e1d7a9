// The local screen model.
#include "terminal/screen_model.h"

#include <algorithm>

namespace terminal {

// Keeps an in-memory copy of an 80 by 25 PC text screen, and every operation here edits it through
// the shared Screen object. Positions go through CellAt, which clamps them to the grid. Writing
// moves the cursor, wraps at the window's right edge, and scrolls only the window's rows when it
// reaches the bottom. WriteScreenText puts runs of printable bytes straight into a row and hands
// control bytes to WriteScreenByte, so both paths leave the same grid.
ScreenModel Screen;

namespace {
void ClearCells(int left, int right, int y, std::uint8_t attr) {
  for (int x = left; x <= right; ++x) CellAt(x, y) = Cell{' ', attr};
}

// At the window's bottom row the cursor stays where it is and the window scrolls instead.
void LineFeed() {
  if (Screen.Y < Screen.WinBottom)
    ++Screen.Y;
  else
    ScrollWindowUp();
}
}  // namespace

void ResetScreen() { Screen = ScreenModel{}; }

Cell& CellAt(int x, int y) {
  // Coordinates outside the grid land on the nearest edge cell, so no index passes the array.
  x = std::clamp(x, 1, ScreenModel::Width);
  y = std::clamp(y, 1, ScreenModel::Height);
  return Screen.Cells[static_cast<std::size_t>((y - 1) * ScreenModel::Width + (x - 1))];
}

std::string RowText(int y) {
  std::string text;
  for (int x = 1; x <= ScreenModel::Width; ++x) text += static_cast<char>(CellAt(x, y).Char);
  return text;
}

void SetTextColor(std::uint8_t color) {
  // Keeps background bits 4-6 and takes foreground and blink from `color`: Attr 0x17 with color
  // 0x8E becomes 0x9E.
  Screen.Attr = static_cast<std::uint8_t>((Screen.Attr & 0x70) | (color & 0x8F));
}

void SetTextBackground(std::uint8_t color) {
  // Keeps foreground and blink, and only background colours 0-7 fit: Attr 0x9E with color 4
  // becomes 0xCE.
  Screen.Attr = static_cast<std::uint8_t>((Screen.Attr & 0x8F) | ((color & 0x07) << 4));
}

void ClearWindow() {
  for (int y = Screen.WinTop; y <= Screen.WinBottom; ++y) ClearCells(Screen.WinLeft, Screen.WinRight, y, Screen.Attr);
  Screen.X = Screen.WinLeft;
  Screen.Y = Screen.WinTop;
}

void ClearToEndOfWindowLine() { ClearCells(Screen.X, Screen.WinRight, Screen.Y, Screen.Attr); }

void GotoWindowXY(int x, int y) {
  // Converts window-relative to absolute: in a window with left 10 and top 5, (3, 2) is column 12,
  // row 6. A position outside the window leaves the cursor unchanged.
  int ax = Screen.WinLeft + x - 1;
  int ay = Screen.WinTop + y - 1;
  if (x < 1 || y < 1 || ax > Screen.WinRight || ay > Screen.WinBottom) return;
  Screen.X = ax;
  Screen.Y = ay;
}

int WhereX() { return Screen.X - Screen.WinLeft + 1; }

int WhereY() { return Screen.Y - Screen.WinTop + 1; }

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

void ScrollWindowUp() {
  // Rows of a full-width window sit one after another in Cells, so every row below the top moves
  // up one in a single overlapping copy. std::copy allows this because the destination starts
  // before the source.
  if (Screen.WinLeft == 1 && Screen.WinRight == ScreenModel::Width) {
    // Whole rows lie one after another: one move.
    Cell* top = &CellAt(1, Screen.WinTop);
    Cell* below = &CellAt(1, Screen.WinTop + 1);
    std::copy(below, &CellAt(1, Screen.WinBottom) + ScreenModel::Width, top);
    ClearCells(Screen.WinLeft, Screen.WinRight, Screen.WinBottom, Screen.Attr);
    return;
  }
  // Row by row: each window row takes the one below it.
  for (int y = Screen.WinTop; y < Screen.WinBottom; ++y) {
    Cell* from = &CellAt(Screen.WinLeft, y + 1);
    std::copy(from, from + (Screen.WinRight - Screen.WinLeft + 1), &CellAt(Screen.WinLeft, y));
  }
  ClearCells(Screen.WinLeft, Screen.WinRight, Screen.WinBottom, Screen.Attr);
}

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
  // Past the right edge the cursor returns to the left edge and moves down, which may scroll.
  if (++Screen.X > Screen.WinRight) {
    Screen.X = Screen.WinLeft;
    LineFeed();
  }
}

void WriteScreenText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<std::uint8_t>(text[i]);
    bool plain = byte != 0x07 && byte != 0x08 && byte != 0x0A && byte != 0x0D;
    // Control bytes, and a cursor outside the window or the grid, take the byte-by-byte path.
    if (!plain || Screen.X < 1 || Screen.X > Screen.WinRight || Screen.Y < 1 || Screen.Y > ScreenModel::Height) {
      WriteScreenByte(byte);
      ++i;
      continue;
    }
    // A run of characters up to the window's right edge goes into the row
    // at once, as byte by byte it would.
    Cell* cell = &CellAt(Screen.X, Screen.Y);
    // Example: with the right edge at 80, the cursor at 78 and text "ABCDE", A, B and C fill
    // columns 78 to 80. The cursor then wraps to the next line, and the loop writes D and E there.
    int room = Screen.WinRight - Screen.X + 1;
    int n = 0;
    for (; n < room && i < text.size(); ++n, ++i) {
      auto c = static_cast<std::uint8_t>(text[i]);
      if (c == 0x07 || c == 0x08 || c == 0x0A || c == 0x0D) break;
      cell[n] = Cell{c, Screen.Attr};
    }
    Screen.X += n;
    if (Screen.X > Screen.WinRight) {
      Screen.X = Screen.WinLeft;
      LineFeed();
    }
  }
}

}  // namespace terminal
