// The spelling check's work on the editor's text, with no terminal in it:
// the session's dictionary (opened at the first check, the caller's own
// words added), the next word it does not know, a word replaced.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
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

// One check of a text. The words the dictionary does not know are found
// when it starts (about a millisecond for a long message); their
// suggestions are then searched one after another on a second thread while
// the caller looks at each word (the dictionary takes tens of milliseconds
// a word), so that he waits for the first at most. Until the pass ends
// only that thread uses the dictionary.
struct SpellingPass {
  std::set<std::string> Unknown;      // the distinct words not known at the start
  std::vector<std::string> Order;     // in the order they come
  std::map<std::string, std::vector<std::string>> Found;
  std::vector<std::string> Learned;   // the caller's new own words
  std::size_t Next = 0;               // the next of Order to search
  bool Stop = false;
  std::mutex Lock;
  std::condition_variable Ready;
  std::thread Searcher;
};

// The dictionary must be ready (PrepareSpelling).
void StartSpellingPass(SpellingPass& pass, const EditorText& text);
// The searches stopped (the one under way is waited for), the caller's new
// words given to the dictionary.
void EndSpellingPass(SpellingPass& pass);

// The first word at or after (line, column) that was unknown when the pass
// started and is not in `passed` (words the caller chose to skip).
std::optional<UnknownWord> NextUnknownWord(const SpellingPass& pass, const EditorText& text, int line,
                                           std::size_t column, const std::set<std::string>& passed);

// Up to nine suggestions, each one code page 437 can hold; waits for the
// search when it has not yet come to the word.
std::vector<std::string> SuggestionsFor(SpellingPass& pass, const std::string& word);

// The word goes into the caller's own list: his file at once, the
// dictionary when the pass ends. 0 or the DOS error.
int AddToOwnWords(SpellingPass& pass, const std::string& word);

// The word replaced and the text re-wrapped from its line as typing would
// re-wrap it; the cursor after the replacement. False, and nothing
// changed, when the buffer has no room.
bool ReplaceWord(EditorText& text, const UnknownWord& word, const std::string& replacement);

}  // namespace writer
