// Code page 437, the PC's character set, as Unicode for terminals that
// speak UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace terminal {

// Append the UTF-8 form of a Unicode code point.
void AppendUtf8(std::string& out, char32_t c);
// The glyph the PC screen shows for a byte, control range included
// (0x04 is the diamond, 0x1A the right arrow).
char32_t Cp437Glyph(std::uint8_t byte);
// Append the UTF-8 form of the glyph of `byte`.
void AppendGlyphUtf8(std::string& out, std::uint8_t byte);
// A text line for a UTF-8 terminal or log: bytes from 0x7F up become their
// glyphs; control bytes stay control bytes.
std::string Cp437TextToUtf8(std::string_view text);

// The code page 437 byte whose glyph is `c`, or "?" when code page 437 has
// none. Only printable bytes come back (32 and up, but not 127): a character
// never turns into a control key.
std::uint8_t Cp437FromUnicode(char32_t c);

// A whole UTF-8 text as code page 437 ("?" for what it cannot hold).
std::string Cp437FromUtf8(std::string_view text);

// Turns the bytes of a UTF-8 stream into code page 437 bytes, one at a
// time: a sequence split across reads is held until it is complete; an
// invalid or overlong one becomes "?".
struct Utf8Decoder {
  char32_t Partial = 0;
  int Needed = 0;      // continuation bytes still to come
  int Length = 0;      // bytes of the sequence under way
  // Feed one byte; appends any finished characters to `out`.
  void Take(std::uint8_t byte, std::string& out);
  bool Holding() const { return Needed > 0; }
};

}  // namespace terminal
