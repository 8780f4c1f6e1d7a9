// The local console: the screen model, drawn on the terminal the program
// was started on when that terminal is not the caller's line, and the
// keyboard read from it. Without such a terminal the console is headless:
// the model is kept and nothing is drawn.
//
// Drawing is buffered: the changed cells are sent when the program waits
// for a key, a line or time, and when it ends.
#pragma once

#include <cstdint>
#include <string_view>

namespace terminal {

// Decide where the console shows. `show` asks for the terminal; it is
// granted when standard input and output are a terminal.
void StartLocalConsole(bool show);
// Draw what is left, put the terminal back as it was.
void StopLocalConsole();
bool LocalConsoleShown();

// Send the changes of the screen model to the terminal.
void FlushLocalConsole();
// Descriptor to wait on for local keys; -1 when there is none.
int LocalKeyboardFd();
// A headless console takes its keys from standard input all the same (a
// script driving a local session, or /dev/null).
void ReadLocalKeysFromInput();
// The keyboard (the terminal, or standard input) has ended: it hung up, or
// reached its end.
bool LocalKeyboardGone();
// Milliseconds until a pending lone ESC must be taken as a key; -1 when
// nothing is pending.
int LocalKeyEscapeWait();

bool LocalKeyWaiting();
// The next byte of the local keyboard (0 then a scan code for an extended
// key); 0 when none is waiting.
std::uint8_t ReadLocalKey();
// The next local byte without taking it; -1 when none is waiting.
int PeekLocalKey();
// Keys as if typed at the console (tests, and a headless console).
void PushLocalKeys(std::string_view keys);
// Drop every waiting local key.
void DiscardLocalKeys();

// Hand the terminal to another program for a while (a shell): its modes
// are restored, and taken back afterwards with the screen drawn anew.
void SuspendLocalConsole();
// A line for the sysop while the terminal is handed over (written straight
// to it); a local line when the console is headless.
void SayOnHandedOverConsole(std::string_view text);
void ResumeLocalConsole();

// Ring the console's bell (the speaker); nothing when headless.
void RingLocalBell();

}  // namespace terminal
