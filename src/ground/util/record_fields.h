// Field walkers for record codecs: a record lists its fields once, in a
// visit function, and the reader and the writer below walk it.
//
// The writer writes a field only when its value differs from what the bytes
// already say, so that a record read and written back unchanged keeps every
// byte, even a length byte past its field or a boolean stored as 0xFF.
#pragma once

#include <algorithm>
#include <array>
#include <string>

#include "util/byte_codec.h"

namespace util {

struct FieldReader {
  ConstBytes B;
  void Text(std::size_t at, std::size_t capacity, std::string& s) { s = ReadPascalString(B, at, capacity); }
  void Bool(std::size_t at, bool& v) { v = ReadBool(B, at); }
  void Char(std::size_t at, char& v) { v = static_cast<char>(ReadU8(B, at)); }
  void U8(std::size_t at, std::uint8_t& v) { v = ReadU8(B, at); }
  void S16(std::size_t at, std::int16_t& v) { v = ReadS16Le(B, at); }
  void U16(std::size_t at, std::uint16_t& v) { v = ReadU16Le(B, at); }
  void S32(std::size_t at, std::int32_t& v) { v = ReadS32Le(B, at); }
  void U32(std::size_t at, std::uint32_t& v) { v = ReadU32Le(B, at); }
  template <std::size_t N>
  void Block(std::size_t at, std::array<std::byte, N>& v) {
    std::copy_n(B.begin() + static_cast<std::ptrdiff_t>(at), N, v.begin());
  }
  template <std::size_t N>
  void ByteArray(std::size_t at, std::array<std::uint8_t, N>& v) {
    for (std::size_t i = 0; i < N; ++i) v[i] = ReadU8(B, at + i);
  }
};

struct FieldWriter {
  Bytes B;
  void Text(std::size_t at, std::size_t capacity, std::string& s) {
    if (ReadPascalString(B, at, capacity) != s) WritePascalString(B, at, capacity, s);
  }
  void Bool(std::size_t at, bool& v) {
    if (ReadBool(B, at) != v) WriteBool(B, at, v);
  }
  void Char(std::size_t at, char& v) { WriteU8(B, at, static_cast<std::uint8_t>(v)); }
  void U8(std::size_t at, std::uint8_t& v) { WriteU8(B, at, v); }
  void S16(std::size_t at, std::int16_t& v) { WriteS16Le(B, at, v); }
  void U16(std::size_t at, std::uint16_t& v) { WriteU16Le(B, at, v); }
  void S32(std::size_t at, std::int32_t& v) { WriteS32Le(B, at, v); }
  void U32(std::size_t at, std::uint32_t& v) { WriteU32Le(B, at, v); }
  template <std::size_t N>
  void Block(std::size_t at, std::array<std::byte, N>& v) {
    std::copy_n(v.begin(), N, B.begin() + static_cast<std::ptrdiff_t>(at));
  }
  template <std::size_t N>
  void ByteArray(std::size_t at, std::array<std::uint8_t, N>& v) {
    for (std::size_t i = 0; i < N; ++i) WriteU8(B, at + i, v[i]);
  }
};

// A write-back that keeps what others changed meanwhile: a field whose
// value in `Session` differs from the one in `Loaded` (the bytes the
// session read) is the session's change and is copied over `Disk` (the
// record as it is now); every other field keeps the bytes on disk, and so
// do the bytes no field covers. The field references are not used: the
// walker works on the three byte images by offset.
struct FieldMerger {
  ConstBytes Session;
  ConstBytes Loaded;
  Bytes Disk;
  void Take(std::size_t at, std::size_t width) {
    std::copy_n(Session.begin() + static_cast<std::ptrdiff_t>(at), width, Disk.begin() + static_cast<std::ptrdiff_t>(at));
  }
  void Span(std::size_t at, std::size_t width) {
    if (!std::equal(Session.begin() + static_cast<std::ptrdiff_t>(at),
                    Session.begin() + static_cast<std::ptrdiff_t>(at + width),
                    Loaded.begin() + static_cast<std::ptrdiff_t>(at)))
      Take(at, width);
  }
  void Text(std::size_t at, std::size_t capacity, std::string&) {
    if (ReadPascalString(Session, at, capacity) != ReadPascalString(Loaded, at, capacity)) Take(at, capacity + 1);
  }
  void Bool(std::size_t at, bool&) {
    if (ReadBool(Session, at) != ReadBool(Loaded, at)) Take(at, 1);
  }
  void Char(std::size_t at, char&) { Span(at, 1); }
  void U8(std::size_t at, std::uint8_t&) { Span(at, 1); }
  void S16(std::size_t at, std::int16_t&) { Span(at, 2); }
  void U16(std::size_t at, std::uint16_t&) { Span(at, 2); }
  void S32(std::size_t at, std::int32_t&) { Span(at, 4); }
  void U32(std::size_t at, std::uint32_t&) { Span(at, 4); }
  template <std::size_t N>
  void Block(std::size_t at, std::array<std::byte, N>&) {
    Span(at, N);
  }
  template <std::size_t N>
  void ByteArray(std::size_t at, std::array<std::uint8_t, N>&) {
    for (std::size_t i = 0; i < N; ++i) Span(at + i, 1);  // flag bytes: each its own
  }
};

// The record to write back for a session whose copy of a shared record is
// `session` (its Raw still the bytes it read, or last wrote), when the file
// now holds `disk`: the session's changed fields over the disk's record.
template <class Record, class Visit>
std::array<std::byte, Record::Size> MergeRecord(const Record& session, ConstBytes disk, Visit visit) {
  Record changed = session;
  FieldWriter writer{changed.Raw};
  visit(writer, changed);
  std::array<std::byte, Record::Size> merged;
  std::copy_n(disk.begin(), Record::Size, merged.begin());
  FieldMerger merger{changed.Raw, session.Raw, merged};
  visit(merger, changed);
  return merged;
}

// Decode a record that keeps its bytes in Raw, through its visit function.
template <class Record, class Visit>
Record DecodeRecord(ConstBytes bytes, Visit visit) {
  Record record;
  std::copy_n(bytes.begin(), Record::Size, record.Raw.begin());
  FieldReader reader{record.Raw};
  visit(reader, record);
  return record;
}

template <class Record, class Visit>
void EncodeRecord(Record& record, Visit visit) {
  FieldWriter writer{record.Raw};
  visit(writer, record);
}

}  // namespace util
