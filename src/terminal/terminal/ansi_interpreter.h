// The local console device: what an ANSI console driver does with the bytes
// written to it. Display files and raw sends render on the local screen as
// they do on the caller's terminal.
//
// A state machine over the bytes: plain bytes are written to the screen
// (TAB to the next multiple of eight), ESC "[" starts a control sequence
// whose final byte selects one small action: cursor moves (A B C D H f),
// erase (J K), colours (m), save and restore (s u). Coordinates are those
// of the text window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace terminal {

struct AnsiInterpreter {
  enum class State { Ground, Escape, Csi } Mode = State::Ground;
  std::vector<int> Params;
  bool ParamStarted = false;
  int SavedX = 1, SavedY = 1;
};

extern AnsiInterpreter ConsoleDevice;

void ResetConsoleDevice();
void ConsoleDeviceWrite(std::uint8_t byte);
void ConsoleDeviceWrite(std::string_view bytes);

}  // namespace terminal
