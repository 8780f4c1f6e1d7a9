// The process as DOS saw it: its own program file, the current directory,
// the environment, signals that mean the caller is gone, pauses, and the
// standard output channels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The running program's file (from /proc/self/exe), its size and its
// modification time as local calendar fields.
struct FileStamp {
  int Year = 1980, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0;
};
std::string ProgramPath();
// The program's name as it was started (argument 0).
void SetProgramInvocation(std::string name);
const std::string& ProgramInvocation();
bool ProgramFileInfo(std::uint64_t& size, FileStamp& stamp);
// The directory the program file lies in, ending in "/".
std::string ProgramDirectory();
// The current directory, ending in "/".
std::string CurrentDirectory();

std::optional<std::string> GetEnvironment(const char* name);

// SIGHUP and SIGTERM mean the caller's line is gone: from the moment these
// handlers are installed, such a signal only sets a flag that the session
// tests where it waits, so that it ends through its normal path.
void InstallHangupHandlers();
// For a helper thread: the signals the session waits on (hang-up, end) go
// to the thread that waits, never to this one.
void KeepSignalsFromThisThread();
bool HangupSignalled();
// For tests that drive the session in-process.
void ClearHangupSignal();

// Standard channels.
enum class Channel { StdOut = 1, StdErr = 2 };
bool IsTerminal(Channel channel);
bool SameFile(Channel a, Channel b);
// Write all bytes; false when the channel is closed or broken.
bool WriteChannel(Channel channel, std::string_view bytes);
// A program's answer to "--help" or "-h" (`usage`) and to "--version"
// (`version`) as its only argument, on standard output: true when it gave
// one, and the program then ends with 0.
bool AnswerHelpOrVersion(const std::vector<std::string>& arguments, std::string_view usage,
                         std::string_view version);
// The same, and any other word beginning with "-" in the first place is no
// argument of the program's: it is named with the usage on standard error.
// The exit code to end with (0 after help or version, `badCode` after an
// unknown option), or -1 when the arguments are the program's own.
int AnswerOptions(const std::vector<std::string>& arguments, std::string_view usage, std::string_view version,
                  int badCode);
// A description of its own for what `fd` writes to, opened afresh through
// /proc and non-blocking, so that the shared one (the host's) keeps its
// flags; -1 when none can be had.
int ReopenForNonBlockingWrites(int fd);
// The controlling terminal, opened for writing; false when there is none.
bool WriteControllingTerminal(std::string_view bytes);
// True when the locale's character set is UTF-8.
bool LocaleIsUtf8();

// Run the command processor (COMSPEC, else SHELL, else /bin/sh) with the
// given arguments, on this terminal, and wait for it. False when it could
// not be started.
bool RunCommandProcessor(const std::vector<std::string>& arguments);

// Memory the system has free, in bytes.
std::uint64_t FreeMemoryBytes();

// Block for the given time (no spinning).
void SleepMilliseconds(int ms);

}  // namespace platform
