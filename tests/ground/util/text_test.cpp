/*
 * Checks the text helpers: number formatting and parsing, padding and cutting to 255, case
 * changes, name tidying, stripping comments from setting lines, and pulling out a part in
 * brackets. Most of them work on one string each, some by reference.
 */
#include "util/text.h"

#include <gtest/gtest.h>

#include <tuple>

#include <climits>

namespace {

using namespace util;

TEST(FormatThousands, GroupsDigitsInThrees) {
  struct Case {
    std::int32_t Value;
    const char* Text;
  };
  // INT_MIN has no positive counterpart in 32 bits, so it checks that negatives are grouped
  // without overflowing.
  for (const Case& c : std::initializer_list<Case>{{0, "0"},
                                                   {100, "100"},
                                                   {999, "999"},
                                                   {1000, "1,000"},
                                                   {123456, "123,456"},
                                                   {1234567, "1,234,567"},
                                                   {INT_MAX, "2,147,483,647"},
                                                   {-1, "-1"},
                                                   {-999, "-999"},
                                                   {-1234, "-1,234"},
                                                   {-123456, "-123,456"},
                                                   {INT_MIN, "-2,147,483,648"}})
    EXPECT_EQ(FormatThousands(c.Value), c.Text) << c.Value;
}

TEST(NumberTexts, IntHexAndReal) {
  EXPECT_EQ(IntText(-42), "-42");
  EXPECT_EQ(HexText(0), "0");
  EXPECT_EQ(HexText(0xCADBBE3Du), "CADBBE3D");
  EXPECT_EQ(HexText(0x1F), "1F");
  // Extra digits are rounded off to the number of decimals asked for.
  EXPECT_EQ(RealText(3.14159, 2), "3.14");
  EXPECT_EQ(RealText(-1.5, 3), "-1.500");
  // Halves round up, away from zero, as the time line shows minutes.
  for (auto [value, decimals, text] : std::initializer_list<std::tuple<double, int, const char*>>{
           {2.5, 0, "3"}, {0.5, 0, "1"}, {29.5, 0, "30"}, {-2.5, 0, "-3"}, {2.4999, 0, "2"}, {0.125, 2, "0.13"}})
    EXPECT_EQ(RealText(value, decimals), text) << value;
  // 1e300 with no decimals has 301 digits; it is cut to 255 like every other text.
  EXPECT_EQ(RealText(1e300, 0).size(), 255u);  // cut, as every text
}

TEST(ShortTexts, PaddingRepeatingAndDigits) {
  // Only a single character gets a leading 0; an empty text and longer ones come back unchanged.
  EXPECT_EQ(TwoDigits(""), "");
  EXPECT_EQ(TwoDigits("7"), "07");
  EXPECT_EQ(TwoDigits("123"), "123");
  // PadRight both cuts a longer text and pads a shorter one with blanks to the exact width.
  EXPECT_EQ(PadRight("abcdef", 3), "abc");
  EXPECT_EQ(PadRight("ab", 4), "ab  ");
  EXPECT_EQ(PadRight("ab", 0), "");
  EXPECT_EQ(RepeatText("ab", 3), "ababab");
  // 600 characters cut to 255.
  EXPECT_EQ(RepeatText("abc", 200).size(), 255u);
  EXPECT_EQ(Spaces(3), "   ");
  EXPECT_EQ(Backspaces(2), "\b\b");
  // Only ASCII letters change case: the code page 437 letters 0x84 and 0x8E pass through
  // unchanged.
  EXPECT_EQ(UpperCase("abZ\x84q"), "ABZ\x84Q");
  EXPECT_EQ(LowerCase("ABz\x8Eq"), "abz\x8Eq");
  // The first letter of each word.
  EXPECT_EQ(CapitalsOf("John Smith"), "JS");
  EXPECT_EQ(Cut255(std::string(300, 'x')).size(), 255u);
}

TEST(ProperName, NormalisesWordsWithinThirtyCharacters) {
  struct Case {
    std::string In;
    std::string Out;
  };
  // Runs of blanks become one and the ends are trimmed, and each word gets a capital followed by
  // small letters. The apostrophe does not start a new word, which gives "O'brien". A non-ASCII
  // first letter is left as it is.
  for (const Case& c : std::initializer_list<Case>{
           {"jOHN   smith ", "John Smith"},
           {"   ", ""},
           {"", ""},
           {"a", "A"},
           {"mARY  ann   o'BRIEN", "Mary Ann O'brien"},
           // 40 characters: only the first 30 are looked at, so "wordfive" is cut to "word".
           {"wordone wordtwo wordthree wordfive0123456", "Wordone Wordtwo Wordthree Word"},
           {"\x84sa", "\x84sa"},
       }) {
    std::string name = c.In;
    ProperName(name);
    EXPECT_EQ(name, c.Out) << c.In;
    // The first 30 characters are "wordone wordtwo wordthree word", exactly 30.
    EXPECT_LE(name.size(), 30u);
  }
}

TEST(StripComment, DropsLeadingBlanksAndComments) {
  struct Case {
    std::string In;
    std::string Out;
  };
  // Leading blanks and backspaces are dropped. The first ';' cuts off the rest of the line, and
  // the blanks and backspaces before it go too. Without a ';', trailing blanks are kept.
  for (const Case& c : std::initializer_list<Case>{
           {"  key = value   ; note", "key = value"},
           {"  key = value   ", "key = value   "},
           {"; whole line", ""},
           {"", ""},
           {"\b\b color.main=12 \b; x", "color.main=12"},
           {"a;b;c", "a"},
       }) {
    std::string line = c.In;
    StripComment(line);
    EXPECT_EQ(line, c.Out) << c.In;
  }
}

TEST(AddBackslash, OnlyWhenMissing) {
  std::string path = "C:\\SF";
  AddBackslash(path);
  EXPECT_EQ(path, "C:\\SF\\");
  AddBackslash(path);
  EXPECT_EQ(path, "C:\\SF\\");
  std::string empty;
  // An empty path stays empty; it does not become a lone backslash.
  AddBackslash(empty);
  EXPECT_EQ(empty, "");
}

TEST(ParenthesizedPart, InnerTextAndRest) {
  std::string rest;
  // The text between the first '(' and the next ')' is returned, and rest is what follows the ')'.
  EXPECT_EQ(ParenthesizedPart("xx (1:2/3) yy", rest), "1:2/3");
  EXPECT_EQ(rest, " yy");
  // With no complete pair, the result is empty and rest is the whole input.
  EXPECT_EQ(ParenthesizedPart("no brackets", rest), "");
  EXPECT_EQ(rest, "no brackets");
  // A ')' before the '(' does not count as a pair.
  EXPECT_EQ(ParenthesizedPart("a) then (b", rest), "");
  EXPECT_EQ(rest, "a) then (b");
  EXPECT_EQ(ParenthesizedPart("open (only", rest), "");
  EXPECT_EQ(ParenthesizedPart("(x)" + std::string(100, 'r'), rest), "x");
  // 100 characters follow the ')', but rest keeps only 80 of them.
  EXPECT_EQ(rest.size(), 80u);
}

TEST(ParseWholeNumber, SignDecimalAndHexadecimal) {
  struct Case {
    const char* Text;
    bool Ok;
    std::int32_t Value;
  };
  // '$' marks hexadecimal, and leading zeros are allowed after it as well. Eight hex digits wrap
  // into the signed range, so $FFFFFFFF is -1. Leading blanks are accepted but trailing ones are
  // not, and anything past the 32-bit range is refused.
  for (const Case& c : std::initializer_list<Case>{{"50", true, 50},
                                                   {"050", true, 50},
                                                   {"$32", true, 50},
                                                   {"$ff", true, 255},
                                                   {"+7", true, 7},
                                                   {"-1", true, -1},
                                                   {"  12", true, 12},
                                                   {"2147483647", true, INT_MAX},
                                                   {"-2147483648", true, INT_MIN},
                                                   {"$FFFFFFFF", true, -1},
                                                   {"$000000010", true, 16},
                                                   {"2147483648", false, 0},
                                                   {"$100000000", false, 0},
                                                   {"12a", false, 0},
                                                   {"12 ", false, 0},
                                                   {"", false, 0},
                                                   {"-", false, 0},
                                                   {"$", false, 0},
                                                   {"$G", false, 0},
                                                   {"1.5", false, 0}}) {
    std::int32_t value = 0;
    EXPECT_EQ(ParseWholeNumber(c.Text, value), c.Ok) << c.Text;
    // value is checked only on success; what a failed parse leaves there is not tested.
    if (c.Ok) {
      EXPECT_EQ(value, c.Value) << c.Text;
    }
  }
}

}  // namespace
