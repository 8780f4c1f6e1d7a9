// The main menu: where the caller lands after the greeting and where every
// command returns; the doors menu, the local shell and the key-debugging
// mode.
#pragma once

namespace session {

void MainMenu();
void DrawMainMenu();
void DoorsMenu();
void DosShell();
void KeyDebugMode();

}  // namespace session
