// Finding words in code page 437 text with letter case ignored: "é" finds
// "É", "Ä" finds "ä"; the stored line mark 0x01 counts as a blank, so a
// phrase runs on across a line end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace util {

// The byte as search compares it: capitals of code page 437 as their small
// letters, 0x01 as a blank.
unsigned char FoldCp437(unsigned char c);
std::string FoldCp437(std::string_view text);

// A query as its terms, folded: words, and "a phrase in double quotes" as
// one term. Blanks inside a phrase are kept as typed (runs become one).
std::vector<std::string> ParseSearchTerms(std::string_view query);

// Where the folded term first occurs in `text` at or after `from`, letters
// compared folded; npos when nowhere. An empty term is found at `from`.
std::size_t FindFolded(std::string_view text, std::string_view foldedTerm, std::size_t from = 0);
inline bool ContainsFolded(std::string_view text, std::string_view foldedTerm) {
  return FindFolded(text, foldedTerm) != std::string_view::npos;
}

}  // namespace util
