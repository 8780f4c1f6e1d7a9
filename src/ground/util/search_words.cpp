// Words of code page 437 text in their one spelling.
#include "util/search_words.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace util {

namespace {

// Each byte's spelling inside a word (at most two bytes), none for a byte
// that stands between words.
struct Spelling {
  // Not ended by a zero byte: only the first Size bytes count, and a zero Size marks a byte that
  // splits words.
  char Bytes[2];
  std::uint8_t Size;
};

// The table starts zeroed, so every byte not set below has Size 0 and stands between words.
constexpr std::array<Spelling, 256> MakeSpellings() {
  std::array<Spelling, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[static_cast<std::size_t>(c)] = {{static_cast<char>(c), 0}, 1};
  for (int c = 'a'; c <= 'z'; ++c) table[static_cast<std::size_t>(c)] = {{static_cast<char>(c), 0}, 1};
  for (int c = 'A'; c <= 'Z'; ++c) table[static_cast<std::size_t>(c)] = {{static_cast<char>(c - 'A' + 'a'), 0}, 1};
  // Latin letters with accents, as their plain letters.
  constexpr std::pair<unsigned char, const char*> latin[] = {
      {0x80, "c"}, {0x81, "u"}, {0x82, "e"}, {0x83, "a"}, {0x84, "a"}, {0x85, "a"}, {0x86, "a"},  {0x87, "c"},
      {0x88, "e"}, {0x89, "e"}, {0x8A, "e"}, {0x8B, "i"}, {0x8C, "i"}, {0x8D, "i"}, {0x8E, "a"},  {0x8F, "a"},
      {0x90, "e"}, {0x91, "ae"}, {0x92, "ae"}, {0x93, "o"}, {0x94, "o"}, {0x95, "o"}, {0x96, "u"}, {0x97, "u"},
      {0x98, "y"}, {0x99, "o"}, {0x9A, "u"}, {0x9F, "f"}, {0xA0, "a"}, {0xA1, "i"}, {0xA2, "o"},  {0xA3, "u"},
      {0xA4, "n"}, {0xA5, "n"}, {0xA6, "a"}, {0xA7, "o"}, {0xE1, "ss"}, {0xFC, "n"}, {0xFD, "2"},
  };
  // Size is reset before copying so that a two-byte spelling such as "ss" gives Size 2; no plain
  // spelling may be longer than the two Bytes.
  for (const auto& [byte, plain] : latin) {
    Spelling& s = table[byte];
    s.Size = 0;
    for (const char* p = plain; *p != '\0'; ++p) s.Bytes[s.Size++] = *p;
  }
  // Greek letters as the small letters of Unicode, in UTF-8 (µ is mu).
  constexpr std::pair<unsigned char, char16_t> greek[] = {
      {0xE0, u'\u03B1'}, {0xE2, u'\u03B3'}, {0xE3, u'\u03C0'}, {0xE4, u'\u03C3'}, {0xE5, u'\u03C3'},
      {0xE6, u'\u03BC'}, {0xE7, u'\u03C4'}, {0xE8, u'\u03C6'}, {0xE9, u'\u03B8'}, {0xEA, u'\u03C9'},
      {0xEB, u'\u03B4'}, {0xED, u'\u03C6'}, {0xEE, u'\u03B5'},
  };
  // Two-byte UTF-8 of a code point below 0x800: U+03B1 gives 0xC0|(0x3B1>>6) = 0xCE and
  // 0x80|(0x3B1&0x3F) = 0xB1.
  for (const auto& [byte, letter] : greek)
    table[byte] = {{static_cast<char>(0xC0 | (letter >> 6)), static_cast<char>(0x80 | (letter & 0x3F))}, 2};
  return table;
}

// Built once at compile time; every lookup indexes it by the byte cast to unsigned char.
constexpr std::array<Spelling, 256> Spellings = MakeSpellings();

// A terminal sequence starting at text[i] (ESC): where it ends, so that its
// parameters ("\x1b[1;31m") are never taken for words.
std::size_t SequenceEnd(std::string_view text, std::size_t i) {
  // An ESC as the last byte ends just past itself; a non-CSI escape takes exactly one more byte.
  if (i + 1 >= text.size()) return i + 1;
  if (text[i + 1] != '[') return i + 2;
  std::size_t j = i + 2;
  while (j < text.size() && !(text[j] >= 0x40 && text[j] <= 0x7E)) ++j;
  return std::min(j + 1, text.size());
}

}  // namespace

// i must be inside the text; a byte that is not ESC is returned unchanged.
std::size_t SkipTerminalSequence(std::string_view text, std::size_t i) {
  return text[i] == '\x1b' ? SequenceEnd(text, i) : i;
}

bool IsWordByte(unsigned char c) { return Spellings[c].Size != 0; }

void AppendFoldedWords(std::string_view text, std::string& out) {
  bool inWord = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Spelling& s = Spellings[static_cast<unsigned char>(text[i])];
    if (s.Size == 0) {
      // Minus one because the loop's ++i steps onto the sequence's end.
      if (text[i] == '\x1b') i = SequenceEnd(text, i) - 1;
      if (inWord) out += ' ';
      inWord = false;
      continue;
    }
    out.append(s.Bytes, s.Size);
    inWord = true;
  }
  // Every word, the last included, is followed by one space, so joined calls keep words apart.
  if (inWord) out += ' ';
}

std::string FoldedWords(std::string_view text) {
  std::string out;
  // The extra byte is the final space; two-byte spellings may still make the string grow.
  out.reserve(text.size() + 1);
  AppendFoldedWords(text, out);
  return out;
}

std::vector<TextWord> WordsOf(std::string_view text) {
  std::vector<TextWord> words;
  for (std::size_t i = 0; i < text.size();) {
    if (Spellings[static_cast<unsigned char>(text[i])].Size == 0) {
      i = text[i] == '\x1b' ? SequenceEnd(text, i) : i + 1;
      continue;
    }
    TextWord word;
    word.Begin = i;
    for (; i < text.size(); ++i) {
      const Spelling& s = Spellings[static_cast<unsigned char>(text[i])];
      if (s.Size == 0) break;
      // Begin and End are offsets into the raw text, so Folded may be longer than End minus Begin.
      word.Folded.append(s.Bytes, s.Size);
    }
    word.End = i;
    words.push_back(std::move(word));
  }
  return words;
}

std::vector<std::string_view> SplitFoldedWords(std::string_view folded) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  // Runs of spaces give no empty words, and a final word without a trailing space is still kept.
  for (std::size_t i = 0; i < folded.size(); ++i) {
    if (folded[i] != ' ') continue;
    if (i > start) words.push_back(folded.substr(start, i - start));
    start = i + 1;
  }
  if (start < folded.size()) words.push_back(folded.substr(start));
  return words;
}

}  // namespace util
