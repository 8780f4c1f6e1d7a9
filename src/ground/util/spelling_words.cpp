// The words a spelling check looks at.
#include "util/spelling_words.h"

#include "util/search_words.h"

namespace util {

namespace {

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

bool IsBoxDrawing(unsigned char c) { return c >= 0xB3 && c <= 0xDA; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool StartsWithFolded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Lower(text[i]) != prefix[i]) return false;
  return true;
}

// An address or a link: not a word of the language.
bool IsAddress(std::string_view chunk) {
  while (!chunk.empty() && !IsCp437Letter(static_cast<unsigned char>(chunk.front())) && chunk.front() != '@')
    chunk.remove_prefix(1);
  return chunk.find('@') != std::string_view::npos || chunk.find("://") != std::string_view::npos ||
         StartsWithFolded(chunk, "www.") || StartsWithFolded(chunk, "http") || StartsWithFolded(chunk, "ftp.");
}

}  // namespace

bool IsCp437Letter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0x80 && c <= 0x9A) || (c >= 0xA0 && c <= 0xA5) ||
         c == 0xE1;
}

bool LineSkippedBySpelling(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == ' ') ++i;
  std::string_view rest = line.substr(i);
  if (rest.empty()) return true;
  // The quote box: its frame starts each of its lines.
  if (IsBoxDrawing(static_cast<unsigned char>(rest.front()))) return true;
  // A quoted line: the author's initials (or nothing) and ">".
  std::size_t j = 0;
  while (j < rest.size() && j < 4 && IsCp437Letter(static_cast<unsigned char>(rest[j]))) ++j;
  if (j < rest.size() && rest[j] == '>' && (j + 1 == rest.size() || rest[j + 1] == ' ' || rest[j + 1] == '>'))
    return true;
  // The lines VOREK writes itself: its notices and the closing lines.
  if (rest.starts_with("VOREK::") || rest.starts_with("---") || rest.starts_with("* VOREK") ||
      rest.starts_with("* BBS DCode:"))
    return true;
  return false;
}

std::vector<SpellingWord> SpellingWordsOf(std::string_view line) {
  std::vector<SpellingWord> words;
  if (LineSkippedBySpelling(line)) return words;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ') {
      ++i;
      continue;
    }
    // One blank-separated chunk, terminal sequences cut out of it.
    std::size_t chunkStart = i;
    while (i < line.size() && line[i] != ' ') {
      std::size_t after = SkipTerminalSequence(line, i);
      i = after > i ? after : i + 1;
    }
    std::string_view chunk = line.substr(chunkStart, i - chunkStart);
    if (IsAddress(chunk)) continue;
    std::size_t k = 0;
    while (k < chunk.size()) {
      std::size_t after = SkipTerminalSequence(chunk, k);
      if (after > k) {
        k = after;
        continue;
      }
      auto c = static_cast<unsigned char>(chunk[k]);
      if (!IsCp437Letter(c)) {
        ++k;
        continue;
      }
      std::size_t start = k;
      // Letters, with an apostrophe between two letters ("don't").
      while (k < chunk.size()) {
        auto d = static_cast<unsigned char>(chunk[k]);
        if (IsCp437Letter(d)) {
          ++k;
        } else if (d == '\'' && k + 1 < chunk.size() && IsCp437Letter(static_cast<unsigned char>(chunk[k + 1]))) {
          ++k;
        } else {
          break;
        }
      }
      bool digits = (start > 0 && IsDigit(static_cast<unsigned char>(chunk[start - 1]))) ||
                    (k < chunk.size() && IsDigit(static_cast<unsigned char>(chunk[k])));
      if (!digits) words.push_back({chunkStart + start, k - start});
    }
  }
  return words;
}

}  // namespace util
