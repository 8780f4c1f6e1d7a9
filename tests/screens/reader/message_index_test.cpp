#include "conferences/list_rows.h"
#include "support/reader_fixture.h"

namespace {

using namespace reader;

TEST(MessageIndexPages, TopAndPageText) {
  EXPECT_EQ(IndexPageTop(1), 1);
  EXPECT_EQ(IndexPageTop(21), 1);
  EXPECT_EQ(IndexPageTop(22), 22);
  EXPECT_EQ(IndexPageTop(42), 22);
  EXPECT_EQ(IndexPageTop(43), 43);
  EXPECT_EQ(conferences::IndexPageText(1, 30), " 1 of 2");
  EXPECT_EQ(conferences::IndexPageText(22, 30), " 2 of 2");
  EXPECT_EQ(conferences::IndexPageText(1, 21), " 1 of 1");
  EXPECT_EQ(conferences::IndexPageText(1, 0), " 1 of 0");
}

TEST_F(ReaderTest, IndexPageMarksAndSelection) {
  WriteConferenceFile(1);
  std::vector<TestMessage> thirty(30);
  thirty[4] = {"Eve Adams", "John Smith"};
  thirty[5] = {"Eve Adams", "Bob Jones", true};  // private between others
  thirty[6] = {"All", "Bob Jones", false, true};  // deleted
  WriteMessages(1, thirty, 21);
  Enter(1);

  line_.Type("qs");  // "Q" does not leave; "S" selects
  EXPECT_EQ(MessageIndex(30, 21), 21);
  EXPECT_EQ(LocalRow(2).substr(0, 10), "a  1      ");
  EXPECT_EQ(LocalRow(22), "u>*21       All            Bob Jones      02-03-95 14:05  Subject 21");  // marked, last read
  EXPECT_EQ(LocalRow(21).substr(0, 4), "t  2");
  EXPECT_EQ(LocalRow(23).substr(0, 4), "v *2");
  EXPECT_EQ(LocalRow(7), "f  6        PRIVATE");
  EXPECT_EQ(LocalRow(8), "g  7        DELETED");
  EXPECT_EQ(LocalRow(24).substr(64), " 1 of 2");

  line_.Type("fs");  // a page forward: the mark jumps to its first line
  EXPECT_EQ(MessageIndex(30, 21), 22);
  EXPECT_EQ(LocalRow(2).substr(0, 5), "a>*22");

  line_.Type("\x0b" "cs");
  EXPECT_EQ(MessageIndex(30, 5), 3);  // Ctrl-K C: the third line
}

TEST_F(ReaderTest, IndexHighlightIgnoresCase) {
  WriteConferenceFile(1);
  WriteMessages(1, {{"Eve Adams", "John Smith"}, {"All", "Bob Jones"}}, 0);
  Enter(1);
  line_.Type("hsmith\rs");
  MessageIndex(2, 1);
  EXPECT_EQ(HighlightText, "SMITH");
  EXPECT_TRUE(HighlightMatches("John Smith"));
  EXPECT_FALSE(HighlightMatches("Bob Jones"));
  EXPECT_EQ(terminal::CellAt(28, 2).Char, 'J');
  EXPECT_EQ(terminal::CellAt(28, 2).Attr & 15, config::Settings.ColorSpec);
  EXPECT_EQ(terminal::CellAt(28, 3).Attr & 15, config::Settings.ColorText);
  HighlightText.clear();
  EXPECT_FALSE(HighlightMatches("John Smith"));
}

// Home and End (the terminal's ESC [ H and ESC [ F, or the console's keys)
// go to the first and the last page at once.
TEST_F(ReaderTest, IndexHomeAndEnd) {
  WriteConferenceFile(1);
  WriteMessages(1, std::vector<TestMessage>(100), 0);
  Enter(1);
  line_.Type("\x1b[F" "s");
  EXPECT_EQ(MessageIndex(100, 1), 100);
  EXPECT_EQ(LocalRow(24).substr(64), " 5 of 5");
  line_.Type("\x1b[H" "s");
  EXPECT_EQ(MessageIndex(100, 60), 1);
  terminal::PushLocalKeys(std::string("\0\x4f", 2));  // the console's End
  line_.Type("s");
  EXPECT_EQ(MessageIndex(100, 1), 100);
}

}  // namespace
