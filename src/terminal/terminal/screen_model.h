// The local screen: an 80 by 25 grid of cells (a code page 437 byte and a
// PC attribute), a cursor, a current attribute and a text window, with the
// operations of the PC's text screen.
//
// Attributes are the PC's: foreground in bits 0-3, background in bits 4-6,
// blink in bit 7. Coordinates are 1-based. GotoXY and WhereX/WhereY are
// relative to the text window, as on the PC; the status line keeps row 25
// out of the window while it is shown.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace terminal {

struct Cell {
  std::uint8_t Char = ' ';
  std::uint8_t Attr = 0x07;
  bool operator==(const Cell&) const = default;
};

struct ScreenModel {
  static constexpr int Width = 80;
  static constexpr int Height = 25;
  std::array<Cell, Width * Height> Cells{};
  int X = 1;  // absolute column
  int Y = 1;  // absolute row
  int WinLeft = 1, WinTop = 1, WinRight = Width, WinBottom = Height;
  std::uint8_t Attr = 0x07;
  int Bells = 0;  // bells rung and not yet sounded
};

extern ScreenModel Screen;

void ResetScreen();
Cell& CellAt(int x, int y);  // absolute
std::string RowText(int y);  // the 80 characters of an absolute row

void SetTextColor(std::uint8_t color);       // foreground, and blink from bit 7
void SetTextBackground(std::uint8_t color);  // background from the low three bits
void ClearWindow();                          // with the current attribute; cursor home
void ClearToEndOfWindowLine();
void GotoWindowXY(int x, int y);  // ignored when outside the window
int WhereX();
int WhereY();
void SetWindow(int left, int top, int right, int bottom);
void ScrollWindowUp();
// One byte as the PC's direct screen output writes it: BEL rings, BS moves
// left, CR goes to the window's left edge, LF moves down (scrolling at the
// bottom); every other byte is a character.
void WriteScreenByte(std::uint8_t byte);
void WriteScreenText(std::string_view text);

}  // namespace terminal
