// Rendering the screen model.
#include "terminal/console_renderer.h"

#include <charconv>
#include <cstring>

#include "terminal/cp437.h"

namespace terminal {

namespace {

// Bytes sent as they are to a terminal that is not UTF-8: controls below
// 0x20, DEL and the C1 range 0x80-0x9F (which some terminals act on, as
// CSI and the like) show as blanks.
bool RawByteShows(std::uint8_t c) { return !(c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)); }

}  // namespace

namespace {
// PC colours (blue, green, cyan, red, magenta, brown, grey in bits 0-2) as
// ANSI colour numbers.
constexpr int PcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

static_assert(sizeof(Cell) == 2, "rows are compared as bytes");

void AppendNumber(std::string& out, int n) {
  char digits[12];
  auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

void AppendCursorTo(std::string& out, int x, int y) {
  out += "\x1b[";
  AppendNumber(out, y);
  out += ';';
  AppendNumber(out, x);
  out += 'H';
}

void AppendAttributeSequence(std::string& out, std::uint8_t attr) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  out += "\x1b[0;";
  AppendNumber(out, fg >= 8 ? 90 + PcToAnsi[fg - 8] : 30 + PcToAnsi[fg]);
  out += ';';
  AppendNumber(out, 40 + PcToAnsi[bg]);
  if (attr & 0x80) out += ";5";
  out += 'm';
}
}  // namespace

std::string AttributeSequence(std::uint8_t attr) {
  std::string sequence;
  AppendAttributeSequence(sequence, attr);
  return sequence;
}

std::string RenderChanges(const ScreenModel& model, ShownFrame& shown, bool utf8) {
  std::string out;
  int lastAttr = -1;
  constexpr int Width = ScreenModel::Width;
  for (int y = 1; y <= ScreenModel::Height; ++y) {
    const Cell* row = &model.Cells[static_cast<std::size_t>((y - 1) * Width)];
    Cell* shownRow = &shown.Cells[static_cast<std::size_t>((y - 1) * Width)];
    int first = 0, last = Width - 1;
    if (shown.Valid) {
      if (std::memcmp(row, shownRow, sizeof(Cell) * Width) == 0) continue;
      while (row[first] == shownRow[first]) ++first;
      while (row[last] == shownRow[last]) --last;
    }
    if (out.empty()) out.reserve(4096);
    AppendCursorTo(out, first + 1, y);
    for (int x = first; x <= last; ++x) {
      if (row[x].Attr != lastAttr) {
        AppendAttributeSequence(out, row[x].Attr);
        lastAttr = row[x].Attr;
      }
      if (utf8)
        AppendGlyphUtf8(out, row[x].Char);
      else
        out += static_cast<char>(RawByteShows(row[x].Char) ? row[x].Char : ' ');
    }
    std::memcpy(shownRow + first, row + first, sizeof(Cell) * static_cast<std::size_t>(last - first + 1));
  }
  if (!out.empty() || !shown.Valid || shown.CursorX != model.X || shown.CursorY != model.Y) {
    AppendCursorTo(out, model.X > Width ? Width : model.X, model.Y);
    shown.CursorX = model.X;
    shown.CursorY = model.Y;
  }
  if (lastAttr >= 0) AppendAttributeSequence(out, model.Attr);
  shown.Valid = true;
  return out;
}

}  // namespace terminal
