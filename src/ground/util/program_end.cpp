// Program ends and the pending file error.
#include "util/program_end.h"

#include <string_view>

#include "util/name_hash.h"
#include "util/text.h"

namespace util {

namespace {
// Holds one error at a time: the first one noted stays until it is thrown or cleared.
struct Pending {
  int Error = 0;
  std::uint32_t Address = 0;
  std::string What;
};
Pending PendingError;
}  // namespace

std::uint32_t CodeAddress(const std::source_location& where) {
  std::string_view file = where.file_name();
  auto slash = file.find_last_of('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  // Only the base name feeds the CRC, so the directory the build ran in does not change the
  // address; line numbers past 65535 wrap.
  std::uint32_t segment = NameCrc(file) & 0xFFFFu;
  return segment << 16 | (where.line() & 0xFFFFu);
}

std::string AddressText(std::uint32_t address) {
  std::string hex = HexText(address);
  // Zero-padded to eight digits so the colon always falls after four; six hex digits get two zeros
  // in front.
  hex.insert(0, 8 - hex.size(), '0');
  return hex.substr(0, 4) + ":" + hex.substr(4);
}

void EndProgram(int exitCode) { throw ProgramEnd{exitCode}; }

void RaiseFatal(int errorNumber, std::string what, const std::source_location& where) {
  throw FatalError{errorNumber, CodeAddress(where), std::move(what)};
}

void NoteFileError(int dosError, std::string what, const std::source_location& where) {
  if (dosError != 0 && PendingError.Error == 0) PendingError = {dosError, CodeAddress(where), std::move(what)};
}

int PendingFileError() { return PendingError.Error; }

void ClearFileError() { PendingError = {}; }

void CheckFileError() {
  if (PendingError.Error == 0) return;
  // Copied and cleared before the throw, so whatever runs while it unwinds starts with nothing
  // pending; an empty text is replaced by the error number.
  Pending error = PendingError;
  PendingError = {};
  throw FatalError{error.Error, error.Address, error.What.empty() ? "file error " + IntText(error.Error) : error.What};
}

}  // namespace util
