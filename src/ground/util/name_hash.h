// The name CRC stored in index entries and profiles, and the seven-character
// name hash that names each user's private files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace util {

// CRC-32 (reflected polynomial 0xEDB88320) starting at 0xFFFFFFFF and not
// inverted at the end: the complement of the usual CRC-32. Bytes are taken
// as they are; "abc" gives 0xCADBBE3D, the empty text 0xFFFFFFFF.
std::uint32_t NameCrc(std::string_view text);
// Base 36 of the low 31 bits, padded to six digits, behind "1" when bit 31
// is set and "0" otherwise.
std::string HashText(std::uint32_t value);
std::string NameHash(std::string_view text);

}  // namespace util
