// Words as search sees them.
//
// A word is a run of letters and digits of code page 437; everything else
// (blanks, punctuation, line marks, box drawing, terminal sequences such as
// colour changes) stands between words.
// Each word is compared in one spelling: capitals as small letters, accents
// off ("CAFÉ" is "cafe", "Æ" is "ae", "ß" is "ss"), the Greek letters of the
// code page as the small Greek letters of Unicode in UTF-8, "²" as "2".
// The search index stores exactly these words and the scan without it
// compares exactly these words, so both find the same messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace util {

// The folded words of `text`, each followed by one blank, appended to `out`.
void AppendFoldedWords(std::string_view text, std::string& out);
std::string FoldedWords(std::string_view text);

// One word of a text: where it stands (bytes [Begin, End) of the text) and
// its folded spelling.
struct TextWord {
  std::size_t Begin = 0, End = 0;
  std::string Folded;
};
std::vector<TextWord> WordsOf(std::string_view text);

// The words of a text folded by AppendFoldedWords, split again.
std::vector<std::string_view> SplitFoldedWords(std::string_view folded);

// Where a terminal sequence that starts at text[i] ends (ESC [ ... and a
// final letter, or ESC and one byte): such sequences are no words. `i`
// itself when no sequence starts there.
std::size_t SkipTerminalSequence(std::string_view text, std::size_t i);

// Whether a byte of code page 437 is part of words.
bool IsWordByte(unsigned char c);

}  // namespace util
