// Words as search spells them, and the query language: what each query
// becomes for the index, what the scan makes of it, and every query the
// language refuses.
#include "util/search_query.h"

#include <gtest/gtest.h>

#include "util/search_words.h"

namespace {

TEST(SearchWords, OneSpellingForEachWord) {
  struct Case {
    const char* Text;
    const char* Folded;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"Hello, World!", "hello world "},
           {"CAF\x90 caf\x82 cafe", "cafe cafe cafe "},               // accents off
           {"\x92ther STRA\xE1" "E", "aether strasse "},               // Æ, ß
           {"\xE3r\xFD = \xE0\xE1\xE2", "\xCF\x80r2 \xCE\xB1ss\xCE\xB3 "},  // π, ², α ß Γ
           {"don't e-mail", "don t e mail "},
           {"line\x01next\r\nline", "line next line "},
           {"\x1b[1;31mRed\x1b[0m text", "red text "},                // colour changes are no words
           {"\xC4\xC4\xC4 box \xB3", "box "},
           {"", ""},
       }) {
    EXPECT_EQ(util::FoldedWords(c.Text), c.Folded) << c.Text;
  }
  std::vector<util::TextWord> words = util::WordsOf("  Caf\x90, \x1b[1mnow");
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].Begin, 2u);
  EXPECT_EQ(words[0].End, 6u);
  EXPECT_EQ(words[0].Folded, "cafe");
  EXPECT_EQ(words[1].Folded, "now");
}

std::string Expression(const char* query, util::QueryScope scope, bool& exact) {
  util::SearchQuery parsed;
  std::string problem = util::ParseSearchQuery(query, parsed);
  return problem.empty() ? util::Fts5MatchExpression(parsed, scope, exact) : "problem: " + problem;
}

// A word as the index is asked for it: in the text, and marked in each
// header field the query looks in.
std::string Word(const std::string& w, const std::string& fields = "bfts", bool prefix = false) {
  std::string e;
  for (char f : fields) {
    if (!e.empty()) e += " OR ";
    e += "\"" + (f == 'b' ? std::string() : "\x81" + std::string(1, f)) + w + "\"" + (prefix ? " *" : "");
  }
  return "(" + e + ")";
}

TEST(SearchQuery, EachQueryAsTheIndexIsAsked) {
  const std::string modem = Word("modem"), fax = Word("fax");
  struct Case {
    const char* Query;
    std::string Expected;
    bool Exact = true;
    util::QueryScope Scope = util::QueryScope::Both;
  };
  for (const Case& c : std::vector<Case>{
           {"Modem", "(" + modem + ")"},
           {"modem baud", "((" + modem + ") AND (" + Word("baud") + "))"},
           {"modem OR fax", "(" + modem + " OR " + fax + ")"},
           {"modem NOT fax", "((" + modem + ") NOT (" + fax + "))"},
           {"-fax modem", "((" + modem + ") NOT (" + fax + "))"},
           {"comput*", "(" + Word("comput", "bfts", true) + ")"},
           {"from:Bob to:Ann subject:x*",
            "(((" + Word("bob", "f") + ") AND (" + Word("ann", "t") + ")) AND (" + Word("x", "s", true) + "))"},
           {"modem", "(" + Word("modem", "fts") + ")", true, util::QueryScope::Headers},
           {"modem from:bob", "((" + Word("modem", "b") + ") AND (" + Word("bob", "f") + "))", true,
            util::QueryScope::Text},
           {"CAF\x90 AND modem", "((" + Word("cafe") + ") AND (" + modem + "))"},
           {"or not and", "(((" + Word("or") + ") AND (" + Word("not") + ")) AND (" + Word("and") + "))"},
           {"modem !!!", "(" + modem + ")"},  // punctuation alone: nothing to look for
           {"a\"b\"", "((" + Word("a") + ") AND (" + Word("b") + "))"},
           // A phrase: all its words, the messages then checked.
           {"\"2400  Baud\"", "((" + Word("2400") + " AND " + Word("baud") + "))", false},
           {"don't", "((" + Word("don") + " AND " + Word("t") + "))", false},
           {"\"baud ra\"*", "((" + Word("baud") + " AND " + Word("ra", "bfts", true) + "))", false},
           // Left out: only what the index decides exactly.
           {"modem NOT \"baud rate\"", "(" + modem + ")", false},
           {"modem NOT baud OR \"a b\"", "(" + modem + ")", false},
       }) {
    bool exact = !c.Exact;
    EXPECT_EQ(Expression(c.Query, c.Scope, exact), c.Expected) << c.Query;
    EXPECT_EQ(exact, c.Exact) << c.Query;
  }
  // What the index holds of a message.
  EXPECT_EQ(util::IndexTerms("Bob Jones", "All", "Re: Caf\x90", "Meet at 8."),
            "\x81" "fbob \x81" "fjones \x81" "tall \x81" "sre \x81" "scafe meet at 8 ");
}

TEST(SearchQuery, TheLanguageSaysWhatIsWrong) {
  for (const char* query : {"", "  ", "!!!", "OR modem", "modem OR", "modem OR OR fax", "NOT modem", "-modem",
                            "modem NOT", "NOT NOT modem", "modem OR -fax", "modem OR NOT fax", "\"modem",
                            "a\"b", "from:", "from: bob", "*", "AND modem", "modem AND", "modem AND OR fax",
                            "-!!! modem"}) {
    util::SearchQuery parsed;
    std::string problem = util::ParseSearchQuery(query, parsed);
    EXPECT_FALSE(problem.empty()) << query;
    EXPECT_EQ(problem.find('\n'), std::string::npos) << query;
  }
  util::SearchQuery parsed;
  std::string many;
  for (int i = 0; i < 70; ++i) many += "w" + std::to_string(i) + " ";
  EXPECT_EQ(util::ParseSearchQuery(many, parsed), "Too many words: at most 64.");
}

TEST(SearchQuery, TheScanDecidesAsTheIndex) {
  auto fields = [](const std::string& from, const std::string& body) {
    static std::string f, b;
    f = util::FoldedWords(from);
    b = util::FoldedWords(body);
    util::FoldedFields x;
    x.From = util::SplitFoldedWords(f);
    x.Body = util::SplitFoldedWords(b);
    return x;
  };
  struct Case {
    const char* Query;
    bool Found;
  };
  util::FoldedFields message = fields("Bob Jones", "The 2400 baud modem, not the fax.");
  for (const Case& c : {Case{"modem", true}, Case{"modems", false}, Case{"mod*", true}, Case{"\"baud modem\"", true},
                        Case{"\"modem baud\"", false}, Case{"\"2400 ba\"*", true}, Case{"fax OR telex", true},
                        Case{"modem -fax", false}, Case{"modem NOT telex OR fax", false}, Case{"from:bob", true},
                        Case{"from:modem", false}, Case{"jones modem", true}, Case{"to:bob", false}}) {
    util::SearchQuery parsed;
    ASSERT_EQ(util::ParseSearchQuery(c.Query, parsed), "") << c.Query;
    EXPECT_EQ(util::QueryMatches(parsed, util::QueryScope::Both, message), c.Found) << c.Query;
  }
  util::SearchQuery parsed;
  ASSERT_EQ(util::ParseSearchQuery("jones", parsed), "");
  EXPECT_FALSE(util::QueryMatches(parsed, util::QueryScope::Text, message));  // a header word, the text asked
}

}  // namespace
