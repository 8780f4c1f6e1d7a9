// Case-blind search in code page 437 text: the folding, the query's terms,
// and the fast search against a plain one at every length and offset.
#include "util/text_search.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using util::FindFolded;
using util::FoldCp437;

std::size_t Plain(std::string_view text, std::string_view term, std::size_t from) {
  for (std::size_t i = from; i + term.size() <= text.size(); ++i) {
    bool same = true;
    for (std::size_t j = 0; j < term.size() && same; ++j)
      same = FoldCp437(static_cast<unsigned char>(text[i + j])) == static_cast<unsigned char>(term[j]);
    if (same) return i;
  }
  return std::string_view::npos;
}

TEST(TextSearch, Cp437LettersFoldAndTheLineMarkIsABlank) {
  struct Case {
    const char* Text;
    const char* Query;
    bool Found;
  };
  for (const Case& c : {Case{"Caf\x90 au lait", "caf\x82", true},     // É finds é and back
                        Case{"caf\x82", "CAF\x90", true},
                        Case{"\x8E" "rger", "\x84rger", true},       // Ä, ä
                        Case{"se\xA5or", "se\xA4or", true},          // Ñ, ñ
                        Case{"\x85 la", "a la", false},              // à has no capital: never "a"
                        Case{"MODEM", "modem", true},
                        Case{"end of line\x01next line", "line next", true},
                        Case{"nothing here", "modem", false}}) {
    EXPECT_EQ(util::ContainsFolded(c.Text, util::FoldCp437(c.Query)), c.Found) << c.Text << " / " << c.Query;
  }
}

TEST(TextSearch, TermsAreWordsAndQuotedPhrases) {
  EXPECT_EQ(util::ParseSearchTerms("  Modem  \"BAUD   rate\" x"),
            (std::vector<std::string>{"modem", "baud rate", "x"}));
  EXPECT_EQ(util::ParseSearchTerms("\"unclosed phrase"), (std::vector<std::string>{"unclosed phrase"}));
  EXPECT_TRUE(util::ParseSearchTerms("  \"\"  ").empty());
}

TEST(TextSearch, TheFastSearchAgreesWithAPlainOne) {
  std::mt19937 random(3);
  const std::string alphabet = "abAB \x01\x82\x90z";
  for (int round = 0; round < 3000; ++round) {
    std::string text(random() % 70, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    std::string term(1 + random() % 4, ' ');
    for (char& c : term) c = alphabet[random() % alphabet.size()];
    term = util::FoldCp437(term);
    std::size_t from = text.empty() ? 0 : random() % (text.size() + 1);
    ASSERT_EQ(FindFolded(text, term, from), Plain(text, term, from)) << round;
  }
}

}  // namespace
