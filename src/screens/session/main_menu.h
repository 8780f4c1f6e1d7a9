// The main menu: where the caller lands after the greeting and where every
// command returns; the doors menu, the local shell and the key-debugging
// mode.
#pragma once

#include <utility>
#include <vector>

namespace session {

// The cells (column, row) of the menu's grid that this caller's menu leaves
// empty: the sysop's, the console's and the doors' cells when they are not
// drawn. Commands added later are drawn there, in order.
std::vector<std::pair<int, int>> FreeMenuCells();

void MainMenu();
void DrawMainMenu();
void DoorsMenu();
void DosShell();
void KeyDebugMode();

}  // namespace session
