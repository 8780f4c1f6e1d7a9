// Words as search spells them, and the query language: what each query
// becomes for the index, what the scan makes of it, and every query the
// language refuses.
#include "util/search_query.h"

#include <gtest/gtest.h>

#include <random>

#include "util/search_words.h"

namespace {

// Each text folds to lower case, accents off, one blank after every word.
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
  // Begin and End are byte offsets into the raw text, End one past the last byte: "Caf\x90" starts
  // after two blanks, so 2 to 6, while Folded holds the spelling.
  std::vector<util::TextWord> words = util::WordsOf("  Caf\x90, \x1b[1mnow");
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].Begin, 2u);
  EXPECT_EQ(words[0].End, 6u);
  EXPECT_EQ(words[0].Folded, "cafe");
  EXPECT_EQ(words[1].Folded, "now");
}

// A refused query comes back as "problem: " plus the message, so a failure shows in the compared
// text instead of as an empty expression.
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
    // 'b' stands for the body text and gets no marker; every other field letter puts the byte 0x81
    // and that letter before the word. Word("bob", "f") gives ("\x81fbob"), and prefix adds " *"
    // after the closing quote.
    e += "\"" + (f == 'b' ? std::string() : "\x81" + std::string(1, f)) + w + "\"" + (prefix ? " *" : "");
  }
  return "(" + e + ")";
}

TEST(SearchQuery, EachQueryAsTheIndexIsAsked) {
  // Built once and reused by the cases below.
  const std::string modem = Word("modem"), fax = Word("fax");
  struct Case {
    const char* Query;
    std::string Expected;
    bool Exact = true;
    util::QueryScope Scope = util::QueryScope::Both;
  };
  // AND and NOT wrap each side in its own parentheses and nest from the left, while OR lists its
  // terms flat. A leading "-" becomes NOT after the other words. Headers scope drops the body,
  // Text scope keeps only the body for plain words, and from:, to: and subject: keep one field.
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
    // exact starts out as the opposite of what is expected, so the check passes only if
    // Fts5MatchExpression sets it.
    bool exact = !c.Exact;
    EXPECT_EQ(Expression(c.Query, c.Scope, exact), c.Expected) << c.Query;
    EXPECT_EQ(exact, c.Exact) << c.Query;
  }
  // What the index holds of a message.
  EXPECT_EQ(util::IndexTerms("Bob Jones", "All", "Re: Caf\x90", "Meet at 8."),
            "\x81" "fbob \x81" "fjones \x81" "tall \x81" "sre \x81" "scafe meet at 8 ");
}

// Each of these queries must be refused. Among them are a lone operator or one at either end, two
// operators in a row, a NOT with nothing before it, an unclosed quote, a field with no word, and a
// query with no word at all.
TEST(SearchQuery, TheLanguageSaysWhatIsWrong) {
  for (const char* query : {"", "  ", "!!!", "OR modem", "modem OR", "modem OR OR fax", "NOT modem", "-modem",
                            "modem NOT", "NOT NOT modem", "modem OR -fax", "modem OR NOT fax", "\"modem",
                            "a\"b", "from:", "from: bob", "*", "AND modem", "modem AND", "modem AND OR fax",
                            "-!!! modem"}) {
    util::SearchQuery parsed;
    std::string problem = util::ParseSearchQuery(query, parsed);
    EXPECT_FALSE(problem.empty()) << query;
    // The message has to fit on one line.
    EXPECT_EQ(problem.find('\n'), std::string::npos) << query;
  }
  util::SearchQuery parsed;
  std::string many;
  // 70 words go over the limit of 64, and the message names that limit.
  for (int i = 0; i < 70; ++i) many += "w" + std::to_string(i) + " ";
  EXPECT_EQ(util::ParseSearchQuery(many, parsed), "Too many words: at most 64.");
}

TEST(SearchQuery, TheScanDecidesAsTheIndex) {
  // Builds a message with only From and Body filled in; Subject and To stay at their defaults.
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
  // "modem" occurs only in the body and "bob" and "jones" only in From, which lets the cases tell
  // fields apart.
  util::FoldedFields message = fields("Bob Jones", "The 2400 baud modem, not the fax.");
  // "modems" fails, so there is no stemming. Word order counts inside a phrase. "modem NOT telex
  // OR fax" fails because the NOT covers "telex OR fax", and fax is present. With scope Both,
  // "jones" is found in a header, while to:bob fails because Bob is the sender.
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
  // The same word matches with scope Both but not with Text, because it occurs only in From.
  EXPECT_FALSE(util::QueryMatches(parsed, util::QueryScope::Text, message));  // a header word, the text asked
}

// The quick test on raw bytes never turns away a message the words would
// take: random texts of letters that fold into others (accents, "ß", "æ",
// capitals), terminal sequences and digits, against random queries, the
// text cut into random pieces as segments cut it.
TEST(SearchQuery, TheRawTestNeverLosesAMatch) {
  // A fixed seed makes every run draw the same texts and queries.
  std::mt19937 random(11);
  const std::vector<std::string> pieces = {"b",  "B",  "r",  "R",  "k", "K", "t", "T",  "\x82", "\x90", "e", "a",
                                           "\xe1", "s", "\x91", "ae", "z", "Z", "q", "1", "2", "\xfd", " ", " ",
                                           ".",  "\x1b[1m", "m", "M", "d", "D", "x", "X"};
  // Each word asked for adds four random pieces, so a piece may join letters across what read as
  // words.
  auto randomText = [&](std::size_t words) {
    std::string text;
    for (std::size_t i = 0; i < words * 4; ++i) text += pieces[random() % pieces.size()];
    return text;
  };
  const std::vector<std::string> queryWords = {"br",  "brk",  "kk",  "zq",   "tebr", "mdx*", "1x", "z2",
                                               "bss", "baer", "ss",  "xtz",  "rk*",  "d",    "m",  "kbt"};
  int compared = 0, matched = 0;
  // Half the queries get a second word, a third of those joined by OR; a quarter get "from:" put
  // in front.
  for (int round = 0; round < 4000; ++round) {
    std::string query = queryWords[random() % queryWords.size()];
    if (random() % 2) query += (random() % 3 == 0 ? " OR " : " ") + queryWords[random() % queryWords.size()];
    if (random() % 4 == 0) query = "from:" + query;
    util::SearchQuery parsed;
    // Queries the language refuses are skipped, not counted.
    if (!util::ParseSearchQuery(query, parsed).empty()) continue;
    const std::string from = randomText(3), subject = randomText(4), body = randomText(40);
    for (util::QueryScope scope : {util::QueryScope::Both, util::QueryScope::Text, util::QueryScope::Headers}) {
      const std::string f = util::FoldedWords(from), s = util::FoldedWords(subject), b = util::FoldedWords(body);
      util::FoldedFields fields;
      fields.From = util::SplitFoldedWords(f);
      fields.Subject = util::SplitFoldedWords(s);
      fields.Body = util::SplitFoldedWords(b);
      const util::ScanFilter filter = util::MakeScanFilter(parsed, scope);
      // The text's anchors as a scan finds them: in random pieces, each
      // piece searched and each joint between two.
      std::uint64_t inBody = 0;
      // Pieces are 1 to 9 bytes long, the last one cut to what is left of the body.
      std::vector<std::string> cut;
      for (std::size_t at = 0; at < body.size();) {
        std::size_t size = std::min<std::size_t>(1 + random() % 9, body.size() - at);
        cut.push_back(body.substr(at, size));
        at += size;
      }
      // Only the anchors of the first clause are looked for in the body; the rest of the filter
      // works on the texts MayMatch gets.
      if (!filter.Clauses.empty()) {
        for (const util::ScanAnchor& a : filter.Clauses.front()) {
          for (std::size_t i = 0; i < cut.size(); ++i) {
            bool held = util::HoldsAnchor(cut[i], a);
            // An anchor with a second byte may straddle a cut, so the last byte of this piece and
            // the first of the next are tried as a two-byte window.
            if (!held && i + 1 < cut.size() && a.Second != 0)
              held = util::HoldsAnchor(std::string{cut[i].back(), cut[i + 1].front()}, a);
            // Each anchor found sets the bit numbered by its Index.
            if (held) inBody |= std::uint64_t{1} << a.Index;
          }
        }
      }
      const bool words = util::QueryMatches(parsed, scope, fields);
      // The raw test gets From and Subject as they stand, an empty To, and the body only as the
      // bits found above.
      const bool raw = util::MayMatch(filter, from, "", subject, inBody);
      ++compared;
      matched += words;
      // The raw test may pass a message the words then reject, but it must never reject one the
      // words take.
      ASSERT_TRUE(!words || raw) << query << "\nfrom: " << from << "\nsubject: " << subject << "\nbody: " << body;
    }
  }
  // Without these floors the test could pass while comparing almost nothing.
  EXPECT_GT(matched, 200);  // the test saw matches, not only misses
  EXPECT_GT(compared, 10000);
}

}  // namespace
