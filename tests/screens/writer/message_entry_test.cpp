// The pieces of message entry that are pure text: quote builders, quoting
// forms, subjects of replies, the identification line; and the quote box
// and tag selection driven in-process.
#include "writer/message_entry.h"

#include <gtest/gtest.h>

#include "support/reader_fixture.h"
#include "msgbase/message_text.h"
#include "writer/quote_box.h"
#include "writer/quote_store.h"

namespace {

using namespace writer;

std::vector<std::string> StoreTexts() {
  std::vector<std::string> texts;
  for (const QuoteLine& line : QuoteStore) texts.push_back(line.Text);
  return texts;
}

TEST(QuoteBuilders, WrapAndCopy) {
  msgbase::MessageText.Lines = {std::string(150, 'x'), "next", "", "a short line", ""};
  QuoteStore.clear();
  WrapLinesForQuote();
  // 70, 70, and the rest of the long line joined with the next one by a
  // blank; the empty line stays; the text's trailing line mark is no line.
  EXPECT_EQ(StoreTexts(), (std::vector<std::string>{std::string(70, 'x'), std::string(70, 'x'),
                                                    std::string(10, 'x') + " next", "", "a short line"}));
  msgbase::MessageText.Lines = {std::string(60, 'a') + " " + std::string(20, 'b'), "tail"};
  QuoteStore.clear();
  WrapLinesForQuote();  // cut after the blank, which stays; the short rest runs on
  EXPECT_EQ(StoreTexts(), (std::vector<std::string>{std::string(60, 'a') + " ", std::string(20, 'b') + " tail"}));

  // Words never run together, and a paragraph stays a break.
  struct Case {
    std::vector<std::string> Lines, Quoted;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{std::string(65, 'w') + " Really", "today"}, {std::string(65, 'w') + " ", "Really today"}},
           {{std::string(75, 'w') + "Really", " today"}, {std::string(70, 'w'), std::string(5, 'w') + "Really today"}},
           {{std::string(75, 'w') + "Really ", "today"}, {std::string(70, 'w'), std::string(5, 'w') + "Really today"}},
           {{std::string(65, 'w') + " well.", "", "Second paragraph!", ""},
            {std::string(65, 'w') + " ", "well.", "", "Second paragraph!"}},
       }) {
    msgbase::MessageText.Lines = c.Lines;
    QuoteStore.clear();
    WrapLinesForQuote();
    EXPECT_EQ(StoreTexts(), c.Quoted) << c.Lines[0];
  }
  msgbase::MessageText.Lines = {std::string(60, 'a') + " " + std::string(20, 'b'), "tail"};
  QuoteStore.clear();
  CopyLinesForQuote();
  EXPECT_EQ(StoreTexts(), (std::vector<std::string>{std::string(60, 'a') + " " + std::string(9, 'b'), "tail"}));

  msgbase::MessageText.Lines.assign(400, "line");  // at most 255 built lines
  QuoteStore.clear();
  WrapLinesForQuote();
  EXPECT_EQ(QuoteStore.size(), 255u);
  QuoteStore.clear();
  msgbase::MessageText.Lines.clear();
}

TEST(QuoteForms, PlainAndBoxed) {
  EXPECT_EQ(PlainQuoteLine("John Q. Smith", "hello"), "JQS> hello");
  std::string top = BoxTopLine("John Smith", "02-03-95 14:05:09");
  EXPECT_EQ(top, " \xD5\xCD\xB5\x9F" "rom: John Smith\xC6" + std::string(25, '\xCD') +
                     "\xB5\xE7" "ime: 02-03-95 14:05:09\xC6\xCD\xBB");
  EXPECT_EQ(top.size(), 73u);  // as wide as the body lines
  EXPECT_EQ(BoxLine("quoted"), " \xB3quoted" + std::string(64, ' ') + "\xBA");
  EXPECT_EQ(BoxLine(std::string(80, 'q')).size(), 73u);
  EXPECT_EQ(BoxBottomLine(), " \xC0" + std::string(70, '\xC4') + "\xBD");
  EXPECT_EQ(BoxTopLine(std::string(40, 'n'), "d").find("\xC6\xB5"), 50u);  // no rule left for a long name
}

TEST(ReplySubjects, ReRules) {
  EXPECT_EQ(ReplySubject("Re: Modems"), "Re: Modems");
  EXPECT_EQ(ReplySubject("Re:Modems"), "Re:Modems");
  EXPECT_EQ(ReplySubject("RE: Modems"), "Re: RE: Modems");
  EXPECT_EQ(ReplySubject("Modems"), "Re: Modems");
  EXPECT_EQ(ReplySubject(std::string(50, 's')), "Re: " + std::string(36, 's'));
}

TEST(IdentificationLines, WithAndWithoutTagline) {
  config::Settings = {};
  EXPECT_EQ(IdentificationLine(""), " * VOREK 0.45c [LOCAL] ");
  config::Settings.SiteCode = "SPRINGFIELD";
  EXPECT_EQ(IdentificationLine("A closed mouth gathers no foot."),
            " * VOREK 0.45c [SPRINGF] | A closed mouth gathers no foot.");
}

class QuoteScreens : public ReaderTest {};

TEST_F(QuoteScreens, MarksPagesAndRebuild) {
  msgbase::MessageText.Lines.clear();
  for (int i = 1; i <= 43; ++i) msgbase::MessageText.Lines.push_back("line " + std::to_string(i));
  QuoteStore.clear();
  WrapLinesForQuote();
  line_.Type("y" "s" "s" "q");  // boxed; mark lines 1 and 2
  RunQuoteBox(0);
  EXPECT_TRUE(QuoteBoxMode);
  EXPECT_TRUE(QuoteStore[0].Selected && QuoteStore[1].Selected && !QuoteStore[2].Selected);
  EXPECT_EQ(LocalRow(2), "   { line 1");
  EXPECT_EQ(LocalRow(4), ">>   line 3");
  EXPECT_NE(LocalRow(24).find("1 of 3"), std::string::npos);
  line_.Type("y" "s" "w" "f" "f" + std::string(25, 'n') + "q");  // W drops every mark
  RunQuoteBox(0);
  for (const QuoteLine& line : QuoteStore) EXPECT_FALSE(line.Selected);
  EXPECT_NE(LocalRow(24).find("2 of 3"), std::string::npos);  // F again: top + 21 is not below 43
  EXPECT_EQ(LocalRow(2), "     line 22");
  EXPECT_EQ(LocalRow(23), ">>   line 43");  // N stops at the last line

  // Network 3: plain quoting, no question.
  WriteConferenceFile(1);
  msgbase::Conference net;
  net.Name = "Net";
  net.NetworkId = 3;
  msgbase::EncodeConference(net);
  testsupport::WriteFile(dir_ / "SFMCONF.DAT", std::string(reinterpret_cast<const char*>(net.Raw.data()), 128));
  msgbase::LoadConferenceList(false);
  line_.Take();
  line_.Type("q");
  RunQuoteBox(1);
  EXPECT_FALSE(QuoteBoxMode);
  EXPECT_EQ(line_.Take().find("Use QuoteBOX?"), std::string::npos);
  QuoteStore.clear();
}

TEST_F(QuoteScreens, TaglineFromTheFileEndsOnlyWithAChoice) {
  users::PrepareProfileFile();
  std::filesystem::create_directories(dir_.Path() / "ZOTUSER.BIO");
  users::Profiles.CurrentProfile = users::NewProfile("Ann Lee");
  testsupport::WriteFile(dir_ / ("ZOTUSER.BIO/" + util::NameHash("Ann Lee") + ".TAG"),
                         "First tag\r\n" + std::string(70, 't') + "\r\n");
  ChosenTagline.clear();
  line_.Type("q" "n" "s");  // Q does nothing here
  SelectTagline();
  EXPECT_EQ(ChosenTagline, std::string(50, 't'));
  QuoteStore.clear();
}

}  // namespace
