// A caller's own spelling words and his spelling choice, in a small text
// file of ours beside his profile ("<hash>.SPL", as his taglines are
// "<hash>.TAG"), never in a host file. One word per line in code page 437;
// a line "ask.before.saving=yes" asks him "Check the spelling first?"
// before a message is saved.
#pragma once

#include <string>
#include <vector>

namespace users {

struct SpellingChoices {
  bool AskBeforeSaving = false;
  std::vector<std::string> Words;
};

std::string WordListPath(const std::string& name);
// The caller's choices; the defaults when he has no file.
SpellingChoices LoadSpellingChoices(const std::string& name);
// Both changes hold the file's lock for their read and write (the same
// caller may be on two nodes): 0 or the DOS error.
// The question asked or not, his words kept; the file replaced whole.
int SetAskBeforeSaving(const std::string& name, bool ask);
// One more word, appended.
int AddOwnWord(const std::string& name, const std::string& word);

SpellingChoices ParseSpellingChoices(const std::vector<std::string>& lines);
std::string FormatSpellingChoices(const SpellingChoices& choices);

}  // namespace users
