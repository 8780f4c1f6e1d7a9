// The terminal this program was started on, standing in for the PC's text
// screen and keyboard: raw mode while the session shows on it, restored on
// every way out, fatal signals included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Standard input and output are both a terminal.
bool ConsoleIsTerminal();
// Raw mode on standard input; false when it cannot be set.
bool EnterConsoleRawMode();
// Back to the modes the terminal had; safe to call more than once.
void RestoreConsoleMode();
// Write bytes to the terminal (standard output). It never holds the
// session up: a terminal that stops reading is waited for ConsoleStallMs at
// most (not at all after a hang-up signal, nor again until it reads); what
// it did not take is dropped, and false says so.
bool WriteConsole(std::string_view bytes);
inline constexpr int ConsoleStallMs = 2000;
// For tests that give the process another standard output.
void ForgetConsoleWriterForTesting();
// Read what the terminal has without waiting; false at end of file or
// when the terminal is gone.
bool ReadConsoleAvailable(std::string& into);
// Descriptor to wait on for keys.
int ConsoleInputFd();

// The kernel's release as major and minor numbers.
void KernelVersion(int& major, int& minor);

// Block until one of the descriptors is readable or the time is up (no
// spinning); true when one is readable. A test can put a function of its
// own in place of the wait, to move a test clock instead of sleeping.
bool WaitForInput(const int* fds, std::size_t count, int timeoutMs);
// How many waits there have been: what was known of a line before the last
// one may be out of date.
std::uint64_t InputWaits();
// The last wait watched `fd` and ended with nothing to read on it: as good
// as a look at it then.
bool LastWaitFoundNothingOn(int fd);
// The last wait ended with input to read on `fd`: true once for that wait,
// so that the read that follows needs no look of its own first.
bool TakeInputFoundByLastWait(int fd);
void SetWaitForTesting(bool (*wait)(int timeoutMs));

// Milliseconds of a clock that only moves forward.
long long MonotonicMilliseconds();

}  // namespace platform
