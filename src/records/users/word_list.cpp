// The per-user spelling file.
#include "users/word_list.h"

#include <algorithm>

#include "platform/dos_files.h"
#include "users/profile_file.h"

namespace users {

namespace {
// Prefix of the one setting line; the rest of such a line is its value, and any other line holding
// '=' is skipped when parsed.
constexpr const char* AskLine = "ask.before.saving=";
}

std::string WordListPath(const std::string& name) { return UserFilePath(name, "", ".SPL"); }

// Builds the choices line by line: trailing spaces are dropped, empty lines skipped, the setting
// line read, and each other line kept once as a word in the order first seen; a later setting line
// overrides an earlier one.
SpellingChoices ParseSpellingChoices(const std::vector<std::string>& lines) {
  SpellingChoices choices;
  for (std::string line : lines) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (line.empty()) continue;
    if (line.starts_with(AskLine)) {
      std::string value = line.substr(std::string_view(AskLine).size());
      // Only these three spellings ask; "no", "y" or "yEs" all leave the question off.
      choices.AskBeforeSaving = value == "yes" || value == "YES" || value == "Yes";
      continue;
    }
    if (line.find('=') != std::string::npos) continue;  // a setting of a later version
    // Duplicates are caught by a linear search, so a word listed twice, as AddOwnWord may leave
    // it, loads once.
    if (std::find(choices.Words.begin(), choices.Words.end(), line) == choices.Words.end())
      choices.Words.push_back(line);
  }
  return choices;
}

std::string FormatSpellingChoices(const SpellingChoices& choices) {
  // The setting line always comes first, then each word, all ending in CR LF, which
  // ParseSpellingChoices reads back to the same choices.
  std::string out = std::string(AskLine) + (choices.AskBeforeSaving ? "yes" : "no") + "\r\n";
  for (const std::string& word : choices.Words) out += word + "\r\n";
  return out;
}

SpellingChoices LoadSpellingChoices(const std::string& name) {
  std::vector<std::string> lines;
  // Any read failure, a missing file included, gives the defaults: no question and no words.
  if (platform::ReadTextFile(WordListPath(name), lines) != platform::DosOk) return {};
  return ParseSpellingChoices(lines);
}

namespace {

// `change` run while this process holds the lock of the caller's file (a
// new file under the name, put there by another node while this one waited,
// is locked afresh).
template <typename Change>
int WhileLocked(const std::string& name, Change change) {
  const std::string path = WordListPath(name);
  for (;;) {
    platform::FileHandle file;
    platform::DosError error = platform::OpenOrCreateFile(path, file);
    if (error != platform::DosOk) return error;
    // Open or lock failure returns its error at once; `change` is not run.
    error = platform::LockFile(file, 2000);
    if (error != platform::DosOk) return error;
    // Another node replaced the file while this one waited, so the lock just taken is on a file no
    // longer at the path; the loop opens and locks the new one.
    if (!platform::StillAtPath(file, path)) continue;
    // `change` gets the path, not the handle, and does its own reading and writing by name.
    return change(path);
  }
}

}  // namespace

int SetAskBeforeSaving(const std::string& name, bool ask) {
  return WhileLocked(name, [&](const std::string& path) {
    std::vector<std::string> lines;
    // The file is read under the lock so that a word another node appended just before is kept in
    // the rewrite.
    platform::DosError error = platform::ReadTextFile(path, lines);
    if (error != platform::DosOk) return error;
    SpellingChoices choices = ParseSpellingChoices(lines);
    choices.AskBeforeSaving = ask;
    // The rewrite drops duplicate words, lines with '=' and trailing spaces, as parsing did.
    return platform::ReplaceWholeFile(path, FormatSpellingChoices(choices));
  });
}

int AddOwnWord(const std::string& name, const std::string& word) {
  return WhileLocked(name, [&](const std::string& path) {
    // Appended without a check for duplicates; loading removes them.
    return platform::AppendToFile(path, word + "\r\n", true);
  });
}

}  // namespace users
