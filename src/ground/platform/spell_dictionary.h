// A spelling dictionary (Hunspell's .aff/.dic pair) through the Hunspell
// library, loaded the first time a caller checks his spelling. Words go in
// and come out in code page 437, the message base's; they are converted to
// and from the dictionary's own encoding here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Open the dictionary at `base` (a path without ".aff"/".dic"). False with
// `failure` in words when the library or the files are not there. Opening
// again with the same base does nothing.
bool OpenSpellDictionary(const std::string& base, std::string& failure);
bool SpellDictionaryOpen();
void CloseSpellDictionary();

// Whether the dictionary knows the word. A word its encoding cannot hold
// is not known.
bool DictionaryKnows(std::string_view cp437Word);

// The dictionary's suggestions for a word, best first, at most `limit`,
// each one that code page 437 can hold (the others are left out).
std::vector<std::string> DictionarySuggestions(std::string_view cp437Word, std::size_t limit);

// The word counts as known from now on (until the dictionary is closed).
void AddDictionaryWord(std::string_view cp437Word);

// Text from one encoding into another (iconv's names: "CP437", "UTF-8",
// "ISO-8859-1"). False when a character has no place in `to`.
bool ConvertEncoding(std::string_view text, const char* from, const char* to, std::string& out);

}  // namespace platform
