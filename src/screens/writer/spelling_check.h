// The spelling check's work on the editor's text, with no terminal in it:
// the session's dictionary (opened at the first check, the caller's own
// words added), the next word it does not know, a word replaced.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "writer/editor_text.h"

namespace writer {

// The dictionary the board names (spell.dictionary), else the system's
// English one; "" when there is none.
std::string DictionaryBase();

// Make the dictionary ready for this session, with the caller's own words.
// False with the reason in words (also in the sysop's log, once a session).
bool PrepareSpelling(std::string& why);

struct UnknownWord {
  int Line = 1;
  std::size_t Start = 0, Length = 0;
  std::string Word;
};

// The first word at or after (line, column) that the dictionary does not
// know and that is not in `passed` (words the caller chose to skip).
std::optional<UnknownWord> NextUnknownWord(const EditorText& text, int line, std::size_t column,
                                           const std::set<std::string>& passed);

// Up to nine suggestions, each one code page 437 can hold.
std::vector<std::string> SuggestionsFor(const std::string& word);

// The word replaced and the text re-wrapped from its line as typing would
// re-wrap it; the cursor after the replacement. False, and nothing
// changed, when the buffer has no room.
bool ReplaceWord(EditorText& text, const UnknownWord& word, const std::string& replacement);

// The word goes into the caller's own list (his file, and the dictionary
// at once). 0 or the DOS error.
int AddToOwnWords(const std::string& word);

}  // namespace writer
