// The local console: screen model, ANSI console device, drawing, keys.
#include <gtest/gtest.h>

#include "terminal/ansi_interpreter.h"
#include "terminal/console_renderer.h"
#include "terminal/key_decoder.h"
#include "terminal/screen_model.h"

namespace {

using namespace terminal;

// RowText gives the full row, so trailing blanks are cut here; on an all-blank row
// find_last_not_of returns npos, npos + 1 wraps to 0, and the result is empty.
std::string Trimmed(int y) {
  std::string row = RowText(y);
  return row.substr(0, row.find_last_not_of(' ') + 1);
}

// The screen model and the console device are global, so both are reset before every test; the
// looped tests below call SetUp again for each case for the same reason.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetScreen();
    ResetConsoleDevice();
  }
};

// Trace: "abc" leaves the cursor at column 4, BS moves it to 3, X overwrites c, CR goes to column
// 1, Y overwrites a, LF drops to row 2 still at column 2, Z lands there and the cursor ends at 3;
// BEL only counts.
TEST_F(ConsoleTest, ControlBytesActAsOnThePc) {
  WriteScreenText("abc\bX\rY\nZ\a");
  EXPECT_EQ(Trimmed(1), "YbX");
  EXPECT_EQ(Trimmed(2), " Z");  // LF keeps the column
  EXPECT_EQ(Screen.Bells, 1);
  EXPECT_EQ(WhereX(), 3);
}

// Writing '1' at column 79 and '2' at column 80 of the window's last row fills it; the wrap
// scrolls only rows 1..24, so the text moves up to row 23 and row 25 stays as it was.
TEST_F(ConsoleTest, WrapsAndScrollsInsideTheWindow) {
  SetWindow(1, 1, 80, 24);
  CellAt(1, 25).Char = 'S';  // a status line below the window
  GotoWindowXY(79, 24);
  WriteScreenText("12");
  EXPECT_EQ(Trimmed(23).substr(78), "12");  // the bottom row scrolled up
  EXPECT_EQ(WhereY(), 24);
  EXPECT_EQ(WhereX(), 1);
  EXPECT_EQ(CellAt(1, 25).Char, 'S');
  GotoWindowXY(1, 25);  // outside the window: ignored
  EXPECT_EQ(WhereY(), 24);
}

// The attribute is background in the high nibble and foreground in the low: 14 on 1 gives 0x1E.
// Colour 0x84 carries its 0x80 bit into bit 7, giving 0x80|0x10|4 = 0x94; background 0x0F fills
// the whole high nibble, giving 0xF4.
TEST_F(ConsoleTest, TextColourAndBackgroundMakeTheAttribute) {
  SetTextColor(14);
  SetTextBackground(1);
  EXPECT_EQ(Screen.Attr, 0x1E);
  SetTextColor(0x84);  // blinking red
  EXPECT_EQ(Screen.Attr, 0x94);
  SetTextBackground(0x0F);
  EXPECT_EQ(Screen.Attr, 0xF4);
}

TEST_F(ConsoleTest, AnsiConsoleDevice) {
  struct Case {
    std::string Bytes;
    std::vector<std::string> Rows;  // rows 1..n, trailing blanks cut
    int X, Y;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"\x1b[3;5HA", {"", "", "    A"}, 6, 3},
           {"\x1b[2;2Hab\x1b[2DX", {"", " Xb"}, 3, 2},
           {"\x1b[5;5H\x1b[2AU\x1b[1BV\x1b[3CW", {"", "", "    U", "     V   W"}, 11, 4},
           {"abc\x1b[sdef\x1b[uX", {"abcXef"}, 5, 1},
           {"abcdef\x1b[1;3H\x1b[K", {"ab"}, 3, 1},
           {"row1\r\nrow2\x1b[2J", {"", ""}, 1, 1},
           {"a\tb", {"a       b"}, 10, 1},
           {"\x1b[?25l\x1b[=7hok", {"ok"}, 3, 1},
           {"\x1b[99;99HZ", {}, 80, 25},
       }) {
    SetUp();
    ConsoleDeviceWrite(c.Bytes);
    for (std::size_t i = 0; i < c.Rows.size(); ++i) EXPECT_EQ(Trimmed(static_cast<int>(i) + 1), c.Rows[i]) << c.Bytes;
    // The 99;99 case clamps to the last cell, and writing there scrolls, so Z is looked for on row
    // 24 instead of checking the cursor.
    if (c.Bytes.find("99;99") == std::string::npos) {
      EXPECT_EQ(WhereX(), c.X) << c.Bytes;
      EXPECT_EQ(WhereY(), c.Y) << c.Bytes;
    } else {
      EXPECT_EQ(CellAt(80, 24).Char, 'Z');  // the last cell written scrolls the screen, as on the PC
    }
  }
}

// Worked cases: "5;46" keeps default foreground 7, puts cyan 3 in the background and sets the 0x80
// bit, giving 0xB7; "1;32;7" swaps green and black on reverse but leaves the 0x08 intensity bit in
// the foreground, giving 0x28.
TEST_F(ConsoleTest, AnsiColoursBecomePcAttributes) {
  struct Case {
    std::string Sequence;
    std::uint8_t Attr;
  };
  for (const Case& c : std::initializer_list<Case>{{"\x1b[0;31m", 0x04},
                                                   {"\x1b[1;34m", 0x09},
                                                   {"\x1b[0;33;44m", 0x16},
                                                   {"\x1b[5;46m", 0xB7},
                                                   {"\x1b[7m", 0x70},
                                                   {"\x1b[1;32;7m", 0x28},
                                                   {"\x1b[m", 0x07},
                                                   {"\x1b[1;37;41m\x1b[0m", 0x07}}) {
    SetUp();
    ConsoleDeviceWrite(c.Sequence);
    EXPECT_EQ(Screen.Attr, c.Attr) << c.Sequence.substr(1);
  }
}

// RenderChanges diffs Screen against the ShownFrame and updates the frame, so a repeat call with
// nothing changed returns ""; the last argument chooses UTF-8 output.
TEST_F(ConsoleTest, RendererSendsOnlyWhatChanged) {
  ShownFrame shown;
  std::string first = RenderChanges(Screen, shown, true);
  EXPECT_NE(first.find("\x1b[25;1H"), std::string::npos);  // every row at first
  EXPECT_EQ(RenderChanges(Screen, shown, true), "");       // then nothing

  GotoWindowXY(5, 3);
  SetTextColor(11);
  WriteScreenText("\xC9\xCD\x04");
  std::string changes = RenderChanges(Screen, shown, true);
  // Changed cells follow a cursor move and a full SGR, code page 437 bytes become their Unicode
  // glyphs, and the output ends by placing the cursor after the run and restating the attribute.
  EXPECT_EQ(changes, "\x1b[3;5H\x1b[0;96;40m\u2554\u2550\u2666\x1b[3;8H\x1b[0;96;40m");
  EXPECT_EQ(RenderChanges(Screen, shown, true), "");

  GotoWindowXY(1, 1);
  EXPECT_EQ(RenderChanges(Screen, shown, true), "\x1b[1;1H");  // only the cursor moved

  SetTextColor(0x81);
  SetTextBackground(6);
  WriteScreenText("\xFE");
  // PC colours map to ANSI ones: foreground 1 becomes 34, background 6 becomes 43, and the 0x80
  // bit of 0x81 becomes 5; with false the byte 0xFE goes out unchanged.
  EXPECT_EQ(RenderChanges(Screen, shown, false), "\x1b[1;1H\x1b[0;34;43;5m\xFE\x1b[1;2H\x1b[0;34;43;5m");

  // Without UTF-8 the bytes go as they are, but never a C1 control (0x9B
  // is CSI to some terminals) nor a C0 one: those show as blanks.
  GotoWindowXY(1, 1);
  WriteScreenText("\x9B" "2J\x80\x9F\xA0\x1b");
  std::string raw = RenderChanges(Screen, shown, false);
  // The scan starts after the first 'H', which ends the cursor-position sequence, so only cell
  // bytes are checked.
  for (char c : raw.substr(raw.find('H') + 1)) {
    auto b = static_cast<unsigned char>(c);
    EXPECT_FALSE(b >= 0x80 && b <= 0x9F) << static_cast<int>(b);
  }
  // 0x9B, 0x80, 0x9F and the trailing ESC are drawn as blanks, while 0xA0 passes as a byte.
  EXPECT_NE(raw.find(" 2J  \xA0"), std::string::npos);
}

TEST(KeyDecoder, SequencesBecomePcKeys) {
  struct Case {
    std::string Input;
    std::string Keys;
  };
  // A PC extended key is a NUL followed by its scan code.
  auto ext = [](int scan) { return std::string(1, '\0') + static_cast<char>(scan); };
  for (const Case& c : std::initializer_list<Case>{
           {"abc\r", "abc\r"},
           {"\x7f", "\b"},
           {"\x1b[A\x1b[B\x1b[D\x1b[C", ext(0x48) + ext(0x50) + ext(0x4B) + ext(0x4D)},
           {"\x1bOA", ext(0x48)},
           {"\x1b[H\x1b[F\x1b[1~\x1b[4~", ext(0x47) + ext(0x4F) + ext(0x47) + ext(0x4F)},
           {"\x1b[5~\x1b[6~\x1b[2~\x1b[3~", ext(0x49) + ext(0x51) + ext(0x52) + ext(0x53)},
           {"\x1b[1;5D\x1b[1;5C", ext(0x73) + ext(0x74)},
           {"\x1bOP\x1bOS\x1b[15~\x1b[21~", ext(0x3B) + ext(0x3E) + ext(0x3F) + ext(0x44)},
           {"\x1bx\x1bq\x1b" "A", ext(0x2D) + ext(0x10) + ext(0x1E)},
           {"\x1b[1;2Ax", "x"},  // an unknown sequence is dropped, not typed
           {"\x1b\x1b[A", std::string("\x1b") + ext(0x48)},
       }) {
    // Each case gets a fresh decoder, and every case must leave Pending empty, so no input is left
    // half-decoded.
    KeyDecoder decoder;
    std::string out;
    DecodeKeys(decoder, c.Input, out);
    EXPECT_EQ(out, c.Keys) << c.Input.substr(1);
    EXPECT_TRUE(decoder.Pending.empty()) << c.Input.substr(1);
  }
}

// A lone ESC or a partial prefix stays in Pending until more bytes arrive or FlushPendingKeys
// runs; flushing "\x1bO" gives Alt-O, scan 0x18, not an SS3 key.
TEST(KeyDecoder, LoneEscapeWaitsForTheEscapeTime) {
  KeyDecoder decoder;
  std::string out;
  DecodeKeys(decoder, "\x1b", out);
  EXPECT_EQ(out, "");
  EXPECT_EQ(decoder.Pending, "\x1b");
  FlushPendingKeys(decoder, out);
  EXPECT_EQ(out, "\x1b");

  out.clear();
  DecodeKeys(decoder, "\x1b[", out);  // split across reads
  EXPECT_EQ(out, "");
  DecodeKeys(decoder, "B", out);
  // The held "\x1b[" joins the next read's "B" and decodes as Down, scan 0x50.
  EXPECT_EQ(out, std::string("\0\x50", 2));

  out.clear();
  DecodeKeys(decoder, "\x1bO", out);  // SS3 prefix or Alt-O: the time decides
  FlushPendingKeys(decoder, out);
  EXPECT_EQ(out, std::string("\0\x18", 2));
}

}  // namespace
