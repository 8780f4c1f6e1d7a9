// The spelling check's text work and the session's dictionary.
#include "writer/spelling_check.h"

#include <map>

#include "config/settings.h"
#include "host/drop_file.h"
#include "platform/dos_files.h"
#include "platform/process.h"
#include "platform/spell_dictionary.h"
#include "session/error_log.h"
#include "users/profile_file.h"
#include "users/word_list.h"
#include "util/spelling_words.h"

namespace writer {

namespace {

// What the session learned about the dictionary is kept for the whole session, so the dictionary
// is opened at most once however often the caller checks.
struct SpellingSession {
  bool Tried = false;
  bool Ready = false;
  std::string Why;     // for the caller
  std::string Detail;  // for the sysop's log
  std::string OwnWordsOf;  // the name whose words the dictionary holds
};
SpellingSession Spelling;

// Tried in this order when the board names no dictionary; the first base with both a .dic and an
// .aff file is taken.
constexpr const char* SystemDictionaries[] = {
    "/usr/share/hunspell/en_US", "/usr/share/hunspell/en_GB", "/usr/share/hunspell/en_CA",
    "/usr/share/hunspell/en_AU", "/usr/share/myspell/dicts/en_US", "/usr/share/myspell/en_US",
};

bool Exists(const std::string& path) { return platform::PathExists(path); }

}  // namespace

// "OFF" gives "", and PrepareSpelling tells it apart by reading the setting again. A named
// dictionary is returned without checking that its files exist; PrepareSpelling checks that later.
std::string DictionaryBase() {
  const std::string& named = config::Settings.SpellDictionary;
  if (named == "OFF") return {};
  if (!named.empty()) {
    // A path as a Linux one when it is one, else as the board's other
    // paths are found.
    if (named.front() == '/') return named;
    return platform::ResolvePath(named);
  }
  for (const char* base : SystemDictionaries)
    if (Exists(std::string(base) + ".dic") && Exists(std::string(base) + ".aff")) return base;
  return {};
}

// Only the first call decides Ready and the reason. Later calls repeat the stored reason, or only
// add the current caller's own words.
bool PrepareSpelling(std::string& why) {
  if (!Spelling.Tried) {
    Spelling.Tried = true;
    const std::string base = DictionaryBase();
    if (config::Settings.SpellDictionary == "OFF") {
      Spelling.Why = "Spelling is not checked on this board.";
    } else if (base.empty()) {
      Spelling.Why = "Spelling cannot be checked: no dictionary is installed.";
      Spelling.Detail = "no dictionary: spell.dictionary names none and no English one is installed";
    } else if (!Exists(base + ".dic") || !Exists(base + ".aff")) {
      Spelling.Why = "Spelling cannot be checked: no dictionary is installed.";
      Spelling.Detail = "no dictionary " + base + ".aff/.dic (spell.dictionary)";
    } else {
      std::string failure;
      Spelling.Ready = platform::OpenSpellDictionary(base, failure);
      if (!Spelling.Ready) {
        // The reason shown to the caller is picked by searching the failure text for "is not
        // available"; the full failure text goes only to the log.
        Spelling.Why = failure.find("is not available") != std::string::npos
                           ? "Spelling cannot be checked: the spelling library is not installed."
                           : "Spelling cannot be checked: the dictionary cannot be read.";
        Spelling.Detail = failure;
      }
    }
    // Logged once a session, and not when the board turned spelling off. The detail is preferred
    // over the caller's sentence.
    if (!Spelling.Ready && config::Settings.SpellDictionary != "OFF")
      session::LogLine(host::Drop.NodeNumber, " Spelling: " + (Spelling.Detail.empty() ? Spelling.Why : Spelling.Detail), true);
  }
  if (!Spelling.Ready) {
    why = Spelling.Why;
    return false;
  }
  const std::string& name = users::Profiles.CurrentProfile.Name;
  // Own words are loaded only when the profile name differs from the last one loaded. They are
  // only ever added here, never taken out.
  if (Spelling.OwnWordsOf != name) {
    Spelling.OwnWordsOf = name;
    for (const std::string& word : users::LoadSpellingChoices(name).Words) platform::AddDictionaryWord(word);
  }
  return true;
}

namespace {

// Nine suggestions are asked for, and those over 40 characters are then dropped, so fewer than
// nine may come back.
std::vector<std::string> SearchSuggestions(const std::string& word) {
  std::vector<std::string> found = platform::DictionarySuggestions(word, 9);
  // A suggestion must fit where the word stands: a line holds 80.
  std::erase_if(found, [](const std::string& s) { return s.size() > 40; });
  return found;
}

// What the searches found, kept for the session: a word met again is
// answered at once.
std::map<std::string, std::vector<std::string>> SessionSuggestions;

// The lock is released while a word is searched, so the caller's thread can read Found meanwhile.
// Stop is checked before each word, so an ending pass waits for at most the search under way.
void SearchAhead(SpellingPass* pass) {
  platform::KeepSignalsFromThisThread();
  std::unique_lock lock(pass->Lock);
  while (!pass->Stop && pass->Next < pass->Order.size()) {
    const std::string word = pass->Order[pass->Next];
    lock.unlock();
    std::vector<std::string> found = SearchSuggestions(word);
    lock.lock();
    pass->Found.emplace(word, std::move(found));
    ++pass->Next;
    pass->Ready.notify_all();
  }
}

}  // namespace

// Each distinct unknown word is taken once. For "teh cat teh", Unknown is {teh} and Order is
// [teh]. A word with suggestions from an earlier pass goes straight into Found and not into Order.
// The thread starts only when something is left to search.
void StartSpellingPass(SpellingPass& pass, const EditorText& text) {
  for (const std::string& shown : text.Lines) {
    for (const util::SpellingWord& w : util::SpellingWordsOf(shown)) {
      std::string word = shown.substr(w.Start, w.Length);
      if (pass.Unknown.contains(word) || platform::DictionaryKnows(word)) continue;
      pass.Unknown.insert(word);
      if (auto at = SessionSuggestions.find(word); at != SessionSuggestions.end()) pass.Found.emplace(word, at->second);
      else pass.Order.push_back(word);
    }
  }
  if (!pass.Order.empty()) pass.Searcher = std::thread(SearchAhead, &pass);
}

// Learned words reach the dictionary only after the thread has been joined. The session cache is
// emptied once it holds over 1000 words, and emplace keeps the entry a word already has.
void EndSpellingPass(SpellingPass& pass) {
  {
    std::lock_guard lock(pass.Lock);
    pass.Stop = true;
  }
  if (pass.Searcher.joinable()) pass.Searcher.join();
  for (const std::string& word : pass.Learned) platform::AddDictionaryWord(word);
  pass.Learned.clear();
  if (SessionSuggestions.size() > 1000) SessionSuggestions.clear();
  for (const auto& [word, found] : pass.Found) SessionSuggestions.emplace(word, found);
}

// A line below 1 counts as 1. On the starting line, words that begin before the column are
// skipped.
std::optional<UnknownWord> NextUnknownWord(const SpellingPass& pass, const EditorText& text, int line,
                                           std::size_t column, const std::set<std::string>& passed) {
  if (pass.Unknown.empty()) return std::nullopt;
  for (int k = std::max(line, 1); k <= LineCount(text); ++k) {
    const std::string& shown = text.Lines[static_cast<std::size_t>(k - 1)];
    for (const util::SpellingWord& w : util::SpellingWordsOf(shown)) {
      if (k == line && w.Start < column) continue;
      std::string word = shown.substr(w.Start, w.Length);
      if (passed.contains(word) || !pass.Unknown.contains(word)) continue;
      return UnknownWord{k, w.Start, w.Length, word};
    }
  }
  return std::nullopt;
}

std::vector<std::string> SuggestionsFor(SpellingPass& pass, const std::string& word) {
  std::unique_lock lock(pass.Lock);
  // The wait ends when the word is found, when every word has been searched, or when the pass is
  // stopped. A word that was never found gets an empty list.
  pass.Ready.wait(lock, [&] { return pass.Found.contains(word) || pass.Next >= pass.Order.size() || pass.Stop; });
  auto at = pass.Found.find(word);
  return at != pass.Found.end() ? at->second : std::vector<std::string>{};
}

// The cursor is placed after the replacement before Reflow. For a word at Start 4 replaced by
// "the", the column is 7. It is put back as it was when Reflow fails.
bool ReplaceWord(EditorText& text, const UnknownWord& word, const std::string& replacement) {
  if (word.Line < 1 || word.Line > LineCount(text)) return false;
  const std::string& line = text.Lines[static_cast<std::size_t>(word.Line - 1)];
  if (word.Start + word.Length > line.size()) return false;
  std::string work = line.substr(0, word.Start) + replacement + line.substr(word.Start + word.Length);
  const int keptLine = text.Line, keptColumn = text.Column;
  text.Line = word.Line;
  text.Column = static_cast<int>(word.Start + replacement.size());
  if (!Reflow(text, word.Line, std::move(work))) {
    text.Line = keptLine;
    text.Column = keptColumn;
    return false;
  }
  return true;
}

// The word joins Learned before the file is written, whatever the write returns.
int AddToOwnWords(SpellingPass& pass, const std::string& word) {
  pass.Learned.push_back(word);
  return users::AddOwnWord(users::Profiles.CurrentProfile.Name, word);
}

}  // namespace writer
