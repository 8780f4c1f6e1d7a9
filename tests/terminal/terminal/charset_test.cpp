// Callers on UTF-8 terminals: code page 437 out as UTF-8, UTF-8 in as code
// page 437, chosen by asking the terminal.
#include <gtest/gtest.h>

#include "terminal/cp437.h"
#include "support/terminal_fixture.h"

namespace {

using namespace terminal;

std::string Decode(const std::string& bytes) {
  Utf8Decoder decoder;
  std::string out;
  for (char c : bytes) decoder.Take(static_cast<std::uint8_t>(c), out);
  return out;
}

TEST(Utf8Input, SequencesBecomeCodePage437) {
  struct Case {
    std::string In, Out;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"Caf\xC3\xA9", "Caf\x82"},           // é
           {"\xE2\x95\x94\xE2\x95\x90", "\xC9\xCD"},  // ╔═
           {"\xC2\xA3", "\x9C"},                // £
           {"\xE2\x82\xAC", "?"},               // € is not in code page 437
           {"\xE2\x98\xBA", "?"},               // ☺ would be a control key
           {"\xC0\xAF", "??"},                  // overlong: never "/"
           {"\xE0\x80\x8D", "?"},               // overlong CR: never a control
           {"\xED\xA0\x80", "?"},               // a surrogate
           {"\x80" "a", "?a"},                  // a stray continuation byte
           {"\xC3" "a", "?a"},                  // cut short
           {"\xF0\x9F\x98\x80", "?"},           // an emoji
       })
    EXPECT_EQ(Decode(c.In), c.Out) << c.In;
  // Every upper glyph comes back to its byte.
  for (int b = 0x80; b <= 0xFF; ++b) EXPECT_EQ(Cp437FromUnicode(Cp437Glyph(static_cast<std::uint8_t>(b))), b) << b;
}

TEST_F(TerminalTest, Utf8CallerGetsGlyphsAndTypesCharacters) {
  SetCallerUtf8(true);
  SendText("\xC9\xCD\x04 x\n\r\b\a");
  SetForeground(14);
  EXPECT_EQ(line_.Take(), "\xE2\x95\x94\xE2\x95\x90\xE2\x99\xA6 x\n\r\b\a\x1b[1;33m");
  // A sequence split across reads is held until it is complete.
  line_.Type("Caf\xC3");
  EXPECT_EQ(ReadKey(), 'C');
  EXPECT_EQ(ReadKey(), 'a');
  EXPECT_EQ(ReadKey(), 'f');
  EXPECT_FALSE(InputWaiting());
  line_.Type("\xA9\r");
  std::string text;
  InputText(text, 10, false);
  EXPECT_EQ(text, std::string("\x82"));  // stored in code page 437; upper-casing leaves it
  line_.Take();
  line_.Type("Caf\xC3\xA9\r");
  text.clear();
  InputTextMixed(text, 4, false);
  EXPECT_EQ(text, "Caf\x82");  // a 4-character field holds four characters
  EXPECT_NE(line_.Take().find("Caf\xC3\xA9"), std::string::npos);  // echoed as the caller typed it
  SetCallerUtf8(false);
  SendText("\xC9");
  EXPECT_EQ(line_.Take(), "\xC9");  // code page 437: the bytes as they are
}

// "auto": the terminal reports where one two-byte character left the cursor.
TEST_F(TerminalTest, ProbeAsksTheTerminal) {
  struct Answering : testsupport::FakeCallerLine {
    std::string Answer;
    void Send(std::uint8_t b) override {
      FakeCallerLine::Send(b);
      if (Sent.size() >= 4 && Sent.compare(Sent.size() - 4, 4, "\x1b[6n") == 0) Type(Answer);
    }
  };
  for (auto [answer, utf8] : std::initializer_list<std::pair<std::string, bool>>{
           {"\x1b[12;2R", true}, {"\x1b[12;3R", false}, {"", false}}) {
    Answering line;
    line.Answer = answer;
    SetCallerLine(&line);
    EXPECT_EQ(ProbeCallerUtf8(), utf8) << answer.size();
    EXPECT_EQ(line.Sent, "\r\xC3\xA9\x1b[6n\r\x1b[K");  // what it drew is erased
    EXPECT_FALSE(InputWaiting());                      // the answer is no key
    SetCallerLine(&line_);
  }
}

}  // namespace
