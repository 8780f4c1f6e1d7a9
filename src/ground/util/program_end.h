// How a program ends from deep inside: by throwing, so that every end runs
// through main() and, once the session is set up, through the shutdown
// procedure.
//
// A FatalError carries an error number and a code address in the form the
// error log shows. File errors carry their DOS error number; the others use
// the fixed numbers below. The address names where the failure was met: the
// high word is taken from the source file's name and the low word is the
// line, so the same failure always logs the same address.
//
// File operations of the record layer report no status. A failure becomes
// the pending file error, and the next operation that checks for errors
// (CheckFileError) ends the program with it.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>

namespace util {

// Error numbers of fatal errors that are not DOS file errors.
inline constexpr int OutOfMemoryError = 203;
inline constexpr int InternalError = 217;

// Thrown to end the program with an exit code.
struct ProgramEnd {
  int ExitCode = 0;
};

struct FatalError {
  int ErrorNumber = 0;
  std::uint32_t Address = 0;
  std::string What;
};

// The address for a place in the source.
std::uint32_t CodeAddress(const std::source_location& where);
// "SSSS:OOOO" of an address.
std::string AddressText(std::uint32_t address);

[[noreturn]] void EndProgram(int exitCode);
[[noreturn]] void RaiseFatal(int errorNumber, std::string what,
                             const std::source_location& where = std::source_location::current());

// Remember a failed file operation, unless one is already pending; `what`
// says what failed, for the log.
void NoteFileError(int dosError, std::string what = {},
                   const std::source_location& where = std::source_location::current());
int PendingFileError();
void ClearFileError();
// End the program with the pending file error, if there is one.
void CheckFileError();

}  // namespace util
