// Rendering the screen model.
#include "terminal/console_renderer.h"

#include "terminal/cp437.h"

namespace terminal {

namespace {
// PC colours (blue, green, cyan, red, magenta, brown, grey in bits 0-2) as
// ANSI colour numbers.
constexpr int PcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Row comes before column in the sequence, as the terminal's cursor-position command wants; both
// are 1-based.
std::string CursorTo(int x, int y) { return "\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "H"; }
}  // namespace

// The low nibble is the foreground, with bit 3 choosing the bright 90-97 range; bits 4-6 are the
// background and bit 7 is blink. For 0x1E: foreground 14 gives 90 + PcToAnsi[6] = 93 and
// background 1 gives 44, so the result is "ESC[0;93;44m".
std::string AttributeSequence(std::uint8_t attr) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  std::string sequence = "\x1b[0;";
  sequence += std::to_string(fg >= 8 ? 90 + PcToAnsi[fg - 8] : 30 + PcToAnsi[fg]);
  sequence += ';';
  sequence += std::to_string(40 + PcToAnsi[bg]);
  if (attr & 0x80) sequence += ";5";
  return sequence + "m";
}

// Each row sends only the span from the first to the last cell that differs from `shown`; when
// `shown` is not valid every row is sent whole. lastAttr starts at -1 so the first cell sent
// always sets its colour.
std::string RenderChanges(const ScreenModel& model, ShownFrame& shown, bool utf8) {
  std::string out;
  int lastAttr = -1;
  for (int y = 1; y <= ScreenModel::Height; ++y) {
    const Cell* row = &model.Cells[static_cast<std::size_t>((y - 1) * ScreenModel::Width)];
    Cell* shownRow = &shown.Cells[static_cast<std::size_t>((y - 1) * ScreenModel::Width)];
    int first = -1, last = -1;
    for (int x = 0; x < ScreenModel::Width; ++x) {
      if (shown.Valid && row[x] == shownRow[x]) continue;
      if (first < 0) first = x;
      last = x;
    }
    if (first < 0) continue;
    out += CursorTo(first + 1, y);
    for (int x = first; x <= last; ++x) {
      if (row[x].Attr != lastAttr) {
        out += AttributeSequence(row[x].Attr);
        lastAttr = row[x].Attr;
      }
      if (utf8)
        AppendGlyphUtf8(out, row[x].Char);
      else
        out += static_cast<char>(row[x].Char < 0x20 || row[x].Char == 0x7F ? ' ' : row[x].Char);
      shownRow[x] = row[x];
    }
  }
  if (!out.empty() || !shown.Valid || shown.CursorX != model.X || shown.CursorY != model.Y) {
    out += CursorTo(model.X > ScreenModel::Width ? ScreenModel::Width : model.X, model.Y);
    shown.CursorX = model.X;
    shown.CursorY = model.Y;
  }
  // After drawing cells the terminal holds the last cell's attribute, so the model's current
  // attribute is set again.
  if (lastAttr >= 0) out += AttributeSequence(model.Attr);
  shown.Valid = true;
  return out;
}

}  // namespace terminal
