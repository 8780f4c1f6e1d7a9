// ZIP archives (through libzip), as offline mail packets travel in them.
//
// An archive read here comes from outside: its members are taken only by
// plain names (no directory part, no "..", nothing hidden), and it may not
// expand past the limits it is read under, whatever its directory claims.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct ZipMember {
  std::string Name;
  std::string Bytes;
};

struct ZipLimits {
  std::uint32_t MaxMembers = 64;
  std::uint64_t MaxTotalBytes = 16u << 20;  // all members expanded
};

// Write a new archive at `dosPath` (an existing file is replaced whole once
// the archive is complete) from files on disk: each pair is the member's
// name and the DOS path of its file. False with the reason in `failure`.
bool WriteZipArchive(std::string_view dosPath, const std::vector<std::pair<std::string, std::string>>& files,
                     std::string& failure);

// Every member of the archive at `dosPath`, read whole. False with the
// reason in `failure` for an archive that cannot be read, a member name that
// is not a plain file name, or one past the limits; then `members` is empty.
bool ReadZipArchive(std::string_view dosPath, const ZipLimits& limits, std::vector<ZipMember>& members,
                    std::string& failure);

// Whether a name from outside may be used as a file name in a directory of
// ours: no directory part, not "." or "..", no control bytes, not hidden.
bool IsPlainFileName(std::string_view name);

}  // namespace platform
