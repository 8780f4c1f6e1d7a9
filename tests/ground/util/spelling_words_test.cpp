// The words a spelling check looks at, and those it passes over.
#include "util/spelling_words.h"

#include <gtest/gtest.h>

namespace {

// Start and Length are byte offsets into the line; the words checked are joined with '|' so each
// case compares one string.
std::string Checked(std::string_view line) {
  std::string out;
  for (const util::SpellingWord& w : util::SpellingWordsOf(line)) {
    if (!out.empty()) out += '|';
    out += line.substr(w.Start, w.Length);
  }
  return out;
}

// Nothing is checked on quoted lines, whether marked by initials before '>' or by a leading '>',
// on box-drawing lines, on the program's own header, tagline and dash lines, in words with digits,
// or in mail addresses and links. A '>' inside a line, as in "a>b", only splits words. Escape
// sequences are passed over and the words around them are still checked.
TEST(SpellingWords, WhatIsCheckedAndWhatIsNot) {
  struct Case {
    std::string Line, Checked;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"Hello, wrld! Don't 'quote' me.", "Hello|wrld|Don't|quote|me"},
           {"caf\x82 na\x8bve \x9a" "ber", "caf\x82|na\x8bve|\x9a" "ber"},  // code page 437 letters
           {"JS> a quoted lyne", ""},
           {"  > quoted too", ""},
           {"> quoted", ""},
           {" \xB3 a line of the quote box \xBA", ""},
           {" \xD5\xCD\xB5\x9F" "rom: Someone", ""},
           {"VOREK:: This is a PRIVATE message.", ""},
           {"---", ""},
           {" * VOREK 0.45c [SITE] | a tagline", ""},
           {"R2D2 and 4wrd and wrd4 but wrd", "and|and|but|wrd"},  // words with digits
           {"mail bob@exmple.com or see http://wrng.example/pth and www.thng.org now", "mail|or|see|and|now"},
           {"(user@host) <https://x.y>", ""},
           {"\x1b[1;31mred\x1b[0m text", "red|text"},  // terminal sequences
           {"a>b is no quote", "a|b|is|no|quote"},
       }) {
    EXPECT_EQ(Checked(c.Line), c.Checked) << c.Line;
  }
}

}  // namespace
