// Code page 437 to Unicode.
#include "terminal/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace terminal {

namespace {
// Bytes 0x00-0x1F and 0x7F-0xFF; 0x20-0x7E are ASCII.
constexpr std::array<char16_t, 32> LowGlyphs = {
    u' ',      u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',
    u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',
    u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',
    u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC',
};
// Indexed by byte - 0x7F, so the 129 entries cover 0x7F to 0xFF.
constexpr std::array<char16_t, 129> HighGlyphs = {
    u'\u2302',  // 0x7F
    u'\u00C7', u'\u00FC', u'\u00E9', u'\u00E2', u'\u00E4', u'\u00E0', u'\u00E5', u'\u00E7',
    u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF', u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5',
    u'\u00C9', u'\u00E6', u'\u00C6', u'\u00F4', u'\u00F6', u'\u00F2', u'\u00FB', u'\u00F9',
    u'\u00FF', u'\u00D6', u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192',
    u'\u00E1', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA',
    u'\u00BF', u'\u2310', u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB', u'\u00BB',
    u'\u2591', u'\u2592', u'\u2593', u'\u2502', u'\u2524', u'\u2561', u'\u2562', u'\u2556',
    u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C', u'\u255B', u'\u2510',
    u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F',
    u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567',
    u'\u2568', u'\u2564', u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B',
    u'\u256A', u'\u2518', u'\u250C', u'\u2588', u'\u2584', u'\u258C', u'\u2590', u'\u2580',
    u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3', u'\u00B5', u'\u03C4',
    u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6', u'\u03B5', u'\u2229',
    u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320', u'\u2321', u'\u00F7', u'\u2248',
    u'\u00B0', u'\u2219', u'\u00B7', u'\u221A', u'\u207F', u'\u00B2', u'\u25A0', u'\u00A0',
};

}  // namespace

// The number of bytes follows the code point's range. U+00E9 takes two bytes: 0xC0 | (0xE9 >> 6) =
// 0xC3, then 0x80 | 0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Below 0x20 and from 0x7F up the tables give the glyph; printable ASCII is its own code point.
char32_t Cp437Glyph(std::uint8_t byte) {
  if (byte < 0x20) return LowGlyphs[byte];
  if (byte < 0x7F) return byte;
  return HighGlyphs[byte - 0x7F];
}

namespace {
// The UTF-8 form of every glyph, worked out once: the local screen draws
// thousands of them per frame.
struct GlyphUtf8 {
  // Not NUL-terminated: Size holds how many of the three bytes are used.
  char Bytes[3];
  std::uint8_t Size;
};
// Built on the first call and kept; a function-local static is initialised only once, even with
// threads.
const std::array<GlyphUtf8, 256>& GlyphsUtf8() {
  static const auto table = [] {
    std::array<GlyphUtf8, 256> glyphs{};
    for (int b = 0; b < 256; ++b) {
      std::string form;
      AppendUtf8(form, Cp437Glyph(static_cast<std::uint8_t>(b)));  // at most 3 bytes: all are in the BMP
      auto& glyph = glyphs[static_cast<std::size_t>(b)];
      glyph.Size = static_cast<std::uint8_t>(form.size());
      std::copy(form.begin(), form.end(), glyph.Bytes);
    }
    return glyphs;
  }();
  return table;
}
}  // namespace

void AppendGlyphUtf8(std::string& out, std::uint8_t byte) {
  // Printable ASCII is a single byte and needs no table.
  if (byte >= 0x20 && byte < 0x7F) {
    out += static_cast<char>(byte);
    return;
  }
  const GlyphUtf8& glyph = GlyphsUtf8()[byte];
  out.append(glyph.Bytes, glyph.Size);
}

// Bytes below 0x7F, control bytes included, are copied unchanged. The reserve is only a lower
// bound, since glyphs take two or three bytes.
std::string Cp437TextToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x7F)
      out += c;
    else
      AppendGlyphUtf8(out, byte);
  }
  return out;
}

// Only printable ASCII and the 128 upper bytes can be reached; any other code point, control
// characters included, comes back as '?'.
std::uint8_t Cp437FromUnicode(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<std::uint8_t>(c);
  // The 128 upper glyphs, looked up in a table built once from the forward one.
  static const auto Upper = [] {
    std::array<std::pair<char32_t, std::uint8_t>, 128> table{};
    for (int b = 0x80; b <= 0xFF; ++b)
      table[static_cast<std::size_t>(b - 0x80)] = {Cp437Glyph(static_cast<std::uint8_t>(b)), static_cast<std::uint8_t>(b)};
    // Sorting by code point lets lower_bound find a glyph; searching with byte 0 lands on the
    // lowest byte if two bytes share one glyph.
    std::sort(table.begin(), table.end());
    return table;
  }();
  auto it = std::lower_bound(Upper.begin(), Upper.end(), std::make_pair(c, std::uint8_t{0}));
  if (it != Upper.end() && it->first == c) return it->second;
  return '?';
}

// Needed counts the continuation bytes still due, Partial gathers their six-bit payloads and
// Length keeps the sequence size for the overlong check. For C3 A9: Partial is 0x03, then 0x03 <<
// 6 | 0x29 = 0xE9, which is at least 0x80 and so is looked up.
void Utf8Decoder::Take(std::uint8_t byte, std::string& out) {
  if (Needed > 0) {
    if ((byte & 0xC0) == 0x80) {
      Partial = Partial << 6 | (byte & 0x3F);
      if (--Needed > 0) return;
      // Overlong forms, surrogates and code points past Unicode are invalid.
      bool overlong = (Length == 2 && Partial < 0x80) || (Length == 3 && Partial < 0x800) ||
                      (Length == 4 && Partial < 0x10000);
      bool invalid = overlong || (Partial >= 0xD800 && Partial <= 0xDFFF) || Partial > 0x10FFFF;
      out += static_cast<char>(invalid ? '?' : Cp437FromUnicode(Partial));
      return;
    }
    // Cut short: the sequence is lost, the new byte starts afresh.
    Needed = 0;
    // Only the broken sequence gives a '?'; the byte that broke it falls through and is read as a
    // fresh start.
    out += '?';
  }
  // Lead bytes 0xC0 and 0xC1 are left out because they could only start overlong forms; lead bytes
  // past 0xF4 would go beyond U+10FFFF.
  if (byte < 0x80) {
    out += static_cast<char>(byte);
  } else if (byte >= 0xC2 && byte <= 0xDF) {
    Partial = byte & 0x1F;
    Needed = 1;
    Length = 2;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    Partial = byte & 0x0F;
    Needed = 2;
    Length = 3;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    Partial = byte & 0x07;
    Needed = 3;
    Length = 4;
  } else {
    out += '?';  // a stray continuation byte, or a lead byte no sequence has
  }
}

// Every byte goes through one decoder, so each decoded character yields one output byte and each
// broken or stray sequence yields one '?'.
std::string Cp437FromUtf8(std::string_view text) {
  std::string out;
  Utf8Decoder decoder;
  for (char c : text) decoder.Take(static_cast<std::uint8_t>(c), out);
  if (decoder.Holding()) out += '?';  // a sequence cut short
  return out;
}

}  // namespace terminal
