// The local status line, the program information screen and the ANSI check.
#pragma once

#include <string>

namespace session {

// The status line's text, at most 79 characters.
std::string StatusLineText();
// Row 25 of the local screen (never sent to the caller); the local text
// window becomes rows 1-24.
void ShowStatusLine();
void ClearStatusLine();
void ShowSystemInfo();
// In plain ASCII mode, ask whether the caller's terminal does ANSI; "no"
// ends the program normally.
void RequireAnsi();
// The frame shared by the main menu and the readers, and its time line.
void DrawScreenFrame();
void ShowTimeLine();

}  // namespace session
