// Name CRC and name hash.
#include "util/name_hash.h"

#include <array>

namespace util {

namespace {
// Built at compile time; the static_assert pins three entries to the standard CRC-32 table.
constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
constexpr auto CrcTable = MakeCrcTable();
static_assert(CrcTable[1] == 0x77073096u && CrcTable[2] == 0xEE0E612Cu && CrcTable[3] == 0x990951BAu);
}  // namespace

std::uint32_t NameCrc(std::string_view text) {
  std::uint32_t crc = 0xFFFFFFFFu;
  // Passing each byte through unsigned char keeps bytes 0x80 and up at table slots 128 to 255.
  for (char c : text) crc = CrcTable[(crc ^ static_cast<unsigned char>(c)) & 0xFF] ^ (crc >> 8);
  return crc;
}

std::string HashText(std::uint32_t value) {
  // The low 31 bits always fit in six base-36 digits, since 0x7FFFFFFF is 2147483647, below 36^6 =
  // 2176782336; so every hash is seven characters, with bit 31 as the first.
  bool negative = (value & 0x80000000u) != 0;
  std::uint32_t m = value & 0x7FFFFFFFu;
  std::string text;
  do {
    std::uint32_t digit = m % 36;
    text.insert(text.begin(), static_cast<char>(digit < 10 ? '0' + digit : 'A' + digit - 10));
    m /= 36;
  } while (m != 0);
  while (text.size() < 6) text.insert(text.begin(), '0');
  text.insert(text.begin(), negative ? '1' : '0');
  return text;
}

std::string NameHash(std::string_view text) { return HashText(NameCrc(text)); }

}  // namespace util
