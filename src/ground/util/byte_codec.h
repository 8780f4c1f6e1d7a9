// Little-endian field codecs for on-disk records.
//
// Records are byte arrays; fields are read and written byte by byte at their
// offsets, never by casting memory. A text field of capacity N takes N + 1
// bytes: a length byte, then the characters; a length byte past the capacity
// is clamped when read. Writing a text leaves the bytes past its length as
// they were, so that a record read and written back keeps them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace util {

using Bytes = std::span<std::byte>;
using ConstBytes = std::span<const std::byte>;

inline std::uint8_t ReadU8(ConstBytes b, std::size_t at) { return static_cast<std::uint8_t>(b[at]); }

inline std::uint16_t ReadU16Le(ConstBytes b, std::size_t at) {
  return static_cast<std::uint16_t>(ReadU8(b, at) | ReadU8(b, at + 1) << 8);
}

inline std::int16_t ReadS16Le(ConstBytes b, std::size_t at) {
  return static_cast<std::int16_t>(ReadU16Le(b, at));
}

inline std::uint32_t ReadU32Le(ConstBytes b, std::size_t at) {
  return static_cast<std::uint32_t>(ReadU16Le(b, at)) | static_cast<std::uint32_t>(ReadU16Le(b, at + 2)) << 16;
}

inline std::int32_t ReadS32Le(ConstBytes b, std::size_t at) {
  return static_cast<std::int32_t>(ReadU32Le(b, at));
}

inline bool ReadBool(ConstBytes b, std::size_t at) { return ReadU8(b, at) != 0; }

inline void WriteU8(Bytes b, std::size_t at, std::uint8_t value) { b[at] = static_cast<std::byte>(value); }

inline void WriteU16Le(Bytes b, std::size_t at, std::uint16_t value) {
  WriteU8(b, at, static_cast<std::uint8_t>(value & 0xFF));
  WriteU8(b, at + 1, static_cast<std::uint8_t>(value >> 8));
}

inline void WriteS16Le(Bytes b, std::size_t at, std::int16_t value) {
  WriteU16Le(b, at, static_cast<std::uint16_t>(value));
}

inline void WriteU32Le(Bytes b, std::size_t at, std::uint32_t value) {
  WriteU16Le(b, at, static_cast<std::uint16_t>(value & 0xFFFF));
  WriteU16Le(b, at + 2, static_cast<std::uint16_t>(value >> 16));
}

inline void WriteS32Le(Bytes b, std::size_t at, std::int32_t value) {
  WriteU32Le(b, at, static_cast<std::uint32_t>(value));
}

inline void WriteBool(Bytes b, std::size_t at, bool value) { WriteU8(b, at, value ? 1 : 0); }

// A text field of `capacity` characters at `at` (capacity + 1 bytes).
inline std::string ReadPascalString(ConstBytes b, std::size_t at, std::size_t capacity) {
  std::size_t length = ReadU8(b, at);
  if (length > capacity) length = capacity;
  return std::string(reinterpret_cast<const char*>(b.data() + at + 1), length);
}

inline void WritePascalString(Bytes b, std::size_t at, std::size_t capacity, std::string_view text) {
  std::size_t length = text.size() > capacity ? capacity : text.size();
  WriteU8(b, at, static_cast<std::uint8_t>(length));
  for (std::size_t i = 0; i < length; ++i) b[at + 1 + i] = static_cast<std::byte>(text[i]);
}

}  // namespace util
