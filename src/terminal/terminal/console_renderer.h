// Drawing the local screen model on a real terminal: only what changed
// since the last drawing is sent, with colours as ANSI sequences and code
// page 437 as Unicode when the terminal speaks UTF-8.
#pragma once

#include <array>
#include <string>

#include "terminal/screen_model.h"

namespace terminal {

struct ShownFrame {
  std::array<Cell, ScreenModel::Width * ScreenModel::Height> Cells{};
  bool Valid = false;  // false: nothing is known of the terminal; draw all
  int CursorX = 0, CursorY = 0;
};

// The bytes that bring the terminal from `shown` to `model`; updates `shown`.
std::string RenderChanges(const ScreenModel& model, ShownFrame& shown, bool utf8);
// The SGR sequence for a PC attribute.
std::string AttributeSequence(std::uint8_t attr);

}  // namespace terminal
