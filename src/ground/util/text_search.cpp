// Letter case in code page 437.
#include "util/text_search.h"

#include <array>

namespace util {

namespace {

constexpr std::array<unsigned char, 256> MakeFolds() {
  std::array<unsigned char, 256> fold{};
  // Every byte starts as itself, so any byte not named below compares unchanged.
  for (int c = 0; c < 256; ++c) fold[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c);
  for (int c = 'A'; c <= 'Z'; ++c) fold[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c - 'A' + 'a');
  // Code page 437's capitals with a small letter of their own.
  constexpr unsigned char pairs[][2] = {{0x80, 0x87}, {0x9A, 0x81}, {0x90, 0x82}, {0x8E, 0x84},
                                        {0x8F, 0x86}, {0x92, 0x91}, {0x99, 0x94}, {0xA5, 0xA4}};
  // Each pair maps a capital to its small letter; small letters map to themselves, so both
  // spellings meet.
  for (const auto& p : pairs) fold[p[0]] = p[1];
  // The stored line mark folds to a blank, so line breaks compare as blanks.
  fold[0x01] = ' ';
  return fold;
}

// Built at compile time; both FoldCp437 overloads only read this table.
constexpr std::array<unsigned char, 256> Folds = MakeFolds();

}  // namespace

unsigned char FoldCp437(unsigned char c) { return Folds[c]; }

std::string FoldCp437(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(Folds[static_cast<unsigned char>(c)]);
  return out;
}

}  // namespace util
