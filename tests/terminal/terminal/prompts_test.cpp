#include "terminal/prompts.h"

#include "support/terminal_fixture.h"

namespace {

using namespace terminal;

const std::string EraseFive = "\b \b\b \b\b \b\b \b\b \b";

TEST_F(TerminalTest, AskYesNo) {
  struct Case {
    bool Default;
    std::string Keys;
    bool Answer;
  };
  for (const Case& c : std::initializer_list<Case>{{true, "\r", true},
                                                   {true, "n", false},
                                                   {true, "x7N", false},
                                                   {false, "\r", false},
                                                   {false, "y", true},
                                                   {false, "q Y", true}}) {
    SetUp();
    line_.Type(c.Keys);
    EXPECT_EQ(AskYesNo(c.Default), c.Answer) << c.Keys;
    // Ignored keys are not echoed; the bracket goes with five erasures.
    EXPECT_EQ(line_.Take(), std::string("\x1b[1;37m") + (c.Default ? "[Y/n]" : "[y/N]") + EraseFive +
                                (c.Answer ? "Yes!" : "No! ") + "\n\r");
  }
}

TEST_F(TerminalTest, AskMaleFemaleAndPressEnter) {
  line_.Type("xf");
  EXPECT_EQ(AskMaleFemale(), 'F');
  EXPECT_EQ(line_.Take(), "\x1b[1;37m[M/F]" + EraseFive + "Female!\n\r");
  line_.Type("m");
  EXPECT_EQ(AskMaleFemale(), 'M');
  line_.Take();
  line_.Type("z");
  PressEnter();
  // The caller's terminal still has the answer's white: it is not sent again.
  EXPECT_EQ(line_.Take(), "< ENTER >" + EraseFive + "\b \b\b \b\b \b\b \b");
  EXPECT_FALSE(InputWaiting());
  EXPECT_EQ(YesNoText(true), "Yes!");
  EXPECT_EQ(YesNoText(false), "No! ");

  Term.SessionEnded = true;
  EXPECT_EQ(AskMaleFemale(), 'M');
}

TEST_F(TerminalTest, GetHotKey) {
  EXPECT_EQ(GetHotKey("12Q"), 0);  // nothing waiting
  for (auto [key, result] : std::initializer_list<std::pair<char, int>>{
           {'1', '1'}, {'2', '2'}, {'Q', 'Q'}, {'q', 'Q'}, {'3', 0}, {'\r', 0}, {'\n', 0}}) {
    line_.Type(std::string(1, key));
    EXPECT_EQ(GetHotKey("12q"), result) << key;
  }
  PushLocalKeys(std::string("\0\x52", 2));  // Insert
  EXPECT_EQ(GetHotKey("\xE0"), 224);
  EXPECT_FALSE(InputWaiting());
  // Any other extended key is taken whole: its scan code is not read next
  // as a letter (Up is 0x48 "H", PgDn 0x51 "Q").
  for (char scan : {'\x48', '\x51'}) {
    PushLocalKeys(std::string(1, '\0') + scan);
    EXPECT_EQ(GetHotKey("HQ"), 0);
    EXPECT_FALSE(InputWaiting());
  }
  line_.Type(std::string(1, '\0'));  // a NUL from the caller is never a key
  line_.Type("H");
  EXPECT_EQ(GetHotKey("HQ"), 'H');
  EXPECT_FALSE(InputWaiting());
}

TEST_F(TerminalTest, ReadCommandKeySequences) {
  struct Case {
    std::string Keys;
    std::vector<int> Codes;
    int Selected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"\x1b[A", {1, 1, 121}, -1},
           {"\x1b[D", {1, 1, 124}, -1},
           {"\x1b[Z", {1, 1, 1}, -1},
           {"\x0b" "c", {1, 255}, 2},
           {"\x0b\x03", {1, 255}, 2},
           {"[]j{", {133, 134, 135, 1}, -1},  // thread keys; an unknown one
           {"qNnpF? ^u", {0, 2, 2, 3, 4, 7, 127, 112, 116}, -1},
           {"\r\n\t\x16\x10\x05\x18\x04", {2, 3, 6, 119, 120, 121, 122, 123}, -1},
           {std::string("\0\x48\0\x50\0\x4b\0\x4d\0\x52\0\x2e", 12), {121, 122, 124, 123, 119, 1}, -1},
           {"x", {128}, -1},
       }) {
    SetUp();
    PushLocalKeys(c.Keys);
    std::vector<int> codes;
    while (InputWaiting()) codes.push_back(ReadCommandKey());
    EXPECT_EQ(codes, c.Codes) << c.Keys;
    if (c.Selected >= 0) {
      EXPECT_EQ(CommandKeys.SelectedLine, c.Selected);
    }
  }
  SetUp();
  EXPECT_EQ(ReadCommandKey(), 1);  // no key waiting

  // From the caller's terminal: VT220 and xterm keys act as the PC's do in
  // every list and reader; an unknown sequence is no key at all.
  for (const Case& c : std::initializer_list<Case>{
           {"\x1b[1~\x1b[7~\x1bOH\x1b[H", {130, 130, 130, 130}, -1},
           {"\x1b[4~\x1b[8~\x1bOF\x1b[F\x1b[K", {131, 131, 131, 131, 131}, -1},
           {"\x1bOA\x1bOB\x1bOC\x1bOD\x1b[A", {121, 122, 123, 124, 121}, -1},
           {"\x1b[2~", {119}, -1},
           {"\x1b[99~n", {2}, -1},
           {std::string("n\r\0n", 4), {2, 2, 2}, -1},
       }) {
    SetUp();
    line_.Type(c.Keys);
    std::vector<int> codes;
    while (InputWaiting()) codes.push_back(ReadCommandKey());
    EXPECT_EQ(codes, c.Codes) << c.Keys;
  }
}

TEST_F(TerminalTest, AskNumberInRangeRepeatsUntilInRange) {
  line_.Type("9\r\b3\r");
  std::uint8_t number = 0;
  AskNumberInRange(number, 1, 5, 2);
  EXPECT_EQ(number, 3);
  std::string sent = line_.Take();
  EXPECT_EQ(sent.substr(0, 3), "\x1b[s");
  EXPECT_NE(sent.find("\x1b[u"), std::string::npos);
  // Back to grey on black: the dim colour's reset already makes the
  // background black, so no background sequence follows it.
  EXPECT_EQ(sent.substr(sent.size() - 7), "\x1b[0;37m");

  std::int16_t signedNumber = 0;
  line_.Type("7\r");
  AskNumberInRange(signedNumber, 0, 10, 3);
  EXPECT_EQ(signedNumber, 7);

  std::uint16_t last = 0;
  line_.Type("99\r");
  AskNumberInRange(last, 1, 5, 2);  // no more keys: the session ends, the last value stays
  EXPECT_TRUE(Term.SessionEnded);
  EXPECT_EQ(last, 99);
}

TEST_F(TerminalTest, DrawBoxIsTwoColumnsWiderThanItsSpan) {
  DrawBox(10, 5, 70, 9);
  EXPECT_EQ(LocalRow(5), std::string(9, ' ') + "+" + std::string(60, '-') + "+");
  for (int y = 6; y <= 8; ++y) EXPECT_EQ(terminal::RowText(y).substr(9, 62), "|" + std::string(60, ' ') + "|");
  EXPECT_EQ(LocalRow(9), LocalRow(5));
  EXPECT_EQ(LocalRow(4), "");
  EXPECT_EQ(LocalRow(10), "");
  EXPECT_EQ(CellAt(10, 6).Attr >> 4, config::Settings.ColorBack2);
}

TEST_F(TerminalTest, SendColouredSwitchesColours) {
  SendColoured("a\x01" "b\x02" "c");
  EXPECT_EQ(line_.Take(), "\x1b[1;35ma\x1b[1;33mb\x1b[1;35mc");
  EXPECT_EQ(CellAt(1, 1).Attr & 15, 13);
  EXPECT_EQ(CellAt(2, 1).Attr & 15, 14);
}

TEST_F(TerminalTest, ShowNoticeWaitsThenDropsWaitingKeys) {
  long long start = clock_.NowMs;
  line_.Type("zz");
  PushLocalKeys("y");
  ShowNotice("  *** Last Message in Conference ***", 2);
  EXPECT_EQ(clock_.NowMs - start, 2000);
  EXPECT_FALSE(InputWaiting());
  EXPECT_EQ(LocalRow(7), "  *** Last Message in Conference ***");
  EXPECT_EQ(line_.Take(), "\x1b[41m\x1b[1;37m\x1b[7;1H\x1b[K  *** Last Message in Conference ***\x1b[40m");
}

TEST_F(TerminalTest, PromptAreaClearsFromRowTen) {
  for (int y = 1; y <= 24; ++y) {
    GotoXY(1, y);
    SendText("row");
  }
  PromptArea();
  EXPECT_EQ(LocalRow(9), "row");
  EXPECT_EQ(LocalRow(10), "");
  EXPECT_EQ(LocalRow(24), "");
  EXPECT_EQ(WhereY(), 10);
}

}  // namespace
