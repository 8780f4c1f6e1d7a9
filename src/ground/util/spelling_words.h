// Which words of a message's text a spelling check looks at. Quoted lines
// (initials and ">", the quote box), the lines VOREK writes itself, words
// with digits in them, addresses (user@host, http://..., www...) and
// terminal sequences are not checked.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace util {

struct SpellingWord {
  std::size_t Start = 0;   // index in the line
  std::size_t Length = 0;
};

// Whether the line is one the check passes over whole.
bool LineSkippedBySpelling(std::string_view line);

// The words to check in a line, in order (none for a skipped line).
std::vector<SpellingWord> SpellingWordsOf(std::string_view line);

// A letter of code page 437 (ASCII letters, the accented letters, ß and the
// Greek letters 0xE0-0xEB that text uses as letters).
bool IsCp437Letter(unsigned char c);

}  // namespace util
