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

}  // namespace terminal
