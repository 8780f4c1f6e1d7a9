// The editor as a caller meets it: through a pseudo-terminal, the screen
// read by a terminal emulator, then the file it leaves.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/terminal_fixture.h"
#include "config/settings.h"
#include "writer/editor.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"
#include "util/name_hash.h"

namespace {

using testsupport::PtySession;
using testsupport::ReadFile;
using testsupport::WriteFile;

class EditorScreen : public ::testing::Test {
 protected:
  std::unique_ptr<PtySession> Edit(const std::string& contents, int mode, int security = 10, long sizeLimit = -1) {
    if (!contents.empty()) WriteFile(File(), contents);
    testsupport::RunOptions options;
    options.FileSizeLimit = sizeLimit;
    options.Arguments = {File(), std::to_string(mode), std::to_string(security), dir_.Path().string()};
    options.Directory = dir_.Path().string();
    options.Environment = {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}};
    auto session = std::make_unique<PtySession>(EDITOR_HARNESS_BIN, options);
    EXPECT_TRUE(session->WaitForText("Hit [ESC] for editor commands")) << session->Screen();
    return session;
  }
  std::string File() const { return dir_ / "MESSAGE.1"; }
  testsupport::TempDir dir_;
};

TEST_F(EditorScreen, ScreenRowsAndSaving) {
  auto session = Edit("", 1);
  EXPECT_EQ(session->Row(1).substr(0, 55), "VOREK: Active user is John Smith (from Springfield) at ");
  EXPECT_EQ(session->Row(2).substr(0, 43), "  TO: All                            FROM: ");
  EXPECT_EQ(session->Row(3).substr(0, 47), "SUBJ: " + std::string("Testing the editor").append(12, ' ') + " CONF: FILE");
  EXPECT_EQ(session->Row(5).substr(0, 10), "----+----+");
  EXPECT_EQ(session->Row(5).substr(76, 1), "W");  // the wrap column
  EXPECT_NE(session->Output().find("\x1b[7;1H\x1b[K\x1b[1;35m\x04"), std::string::npos);  // the end mark, row 7
  session->Type("Hello there");
  ASSERT_TRUE(session->WaitForText("[12:1]"));
  session->Type("\x1a");  // Ctrl-Z saves
  EXPECT_EQ(session->WaitForExit(), 10);
  EXPECT_EQ(ReadFile(File()), "Hello there\r\n");
}

// The disk fills as the text is saved (a file-size limit stands in for it):
// the caller is told, the editor stays open with every word, and the file
// keeps what it had.
TEST_F(EditorScreen, ASaveThatFailsKeepsTheTextInTheEditor) {
  auto session = Edit("", 1, 10, 64);
  session->Type("The first line of words that must not be lost.\rAnd a second line.");
  ASSERT_TRUE(session->WaitForText("[19:2]")) << session->Screen();
  session->Type("\x1a");  // Ctrl-Z saves
  ASSERT_TRUE(session->WaitForText("Your text could not be saved")) << session->Screen();
  ASSERT_TRUE(session->WaitForText("[19:2]", 5000)) << session->Screen();  // still editing
  EXPECT_NE(session->Screen().find("The first line of words that must not be lost."), std::string::npos);
  session->Type("\x1b");  // read once the notice has had its time
  ASSERT_TRUE(session->WaitForText("COMMAND - ", 8000)) << session->Screen();
  session->Type("a");
  EXPECT_EQ(session->WaitForExit(), 10);
  EXPECT_EQ(ReadFile(File()), "");
  for (const auto& entry : std::filesystem::directory_iterator(dir_.Path()))
    EXPECT_EQ(entry.path().filename().string().find(".MESSAGE.1"), std::string::npos) << entry.path();
}

// The keys real terminals send, as a caller types them: what the editor
// stores. VT220 and xterm sequences act as the PC's keys; CR NUL and CR LF
// are one Enter and a NUL is never text; Ctrl-P makes only ESC literal.
TEST_F(EditorScreen, KeysOfRealTerminals) {
  struct Case {
    const char* Name;
    std::string Keys;
    std::string Stored;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"Home, VT220", "ab\x1b[1~X", "Xab\r\n"},
           {"Home, xterm and application mode", "ab\x1b[HX\x1b[7~Y\x1bOHZ", "ZYXab\r\n"},
           {"End", "ab\x1b[1~\x1b[4~X\x1b[1~\x1b[FY\x1b[1~\x1bOFZ\x1b[1~\x1b[8~W", "abXYZW\r\n"},
           {"Delete", "abc\x1b[1~\x1b[3~", "bc\r\n"},
           {"arrows in application mode", "ab\x1bODX\x1bOCY", "aXbY\r\n"},
           {"up and down", "one\rtwo\x1bOAX\x1b[BY", "oneX\r\ntwoY\r\n"},
           {"CR NUL is one Enter", std::string("one\r\0two", 8), "one\r\ntwo\r\n"},
           {"CR LF is one Enter", "one\r\ntwo", "one\r\ntwo\r\n"},
           {"a NUL is never text", std::string("a\0b", 3), "ab\r\n"},
           {"unknown sequences are dropped whole", "a\x1b[99~b\x1b[1;9Xc", "abc\r\n"},
           {"Ctrl-P then an arrow moves", "ab\x10\x1b[DX", "aXb\r\n"},
           {"Ctrl-P then ESC is text", "a\x10\x1b", "a\x1b\r\n"},
       }) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(File());
    auto session = Edit("", 1);
    session->Type(c.Keys);
    session->Type("\x1a");  // Ctrl-Z saves
    EXPECT_EQ(session->WaitForExit(), 10);
    EXPECT_EQ(ReadFile(File()), c.Stored);
  }
  // Ctrl-K after Ctrl-P starts its command: Ctrl-K X saves.
  std::filesystem::remove(File());
  auto session = Edit("", 1);
  session->Type("ab\x10\x0bX");
  EXPECT_EQ(session->WaitForExit(), 10);
  EXPECT_EQ(ReadFile(File()), "ab\r\n");
}

TEST_F(EditorScreen, LoneEscOpensTheCommandLine) {
  auto session = Edit("", 1);
  session->Type("abc\x1b");
  ASSERT_TRUE(session->WaitForText("COMMAND - (S)ave (C)ontinue (A)bort (Z)ignature>", 3000)) << session->Screen();
  session->Type("c");
  ASSERT_TRUE(session->WaitForText("VOREK: "));
  session->Type("d\x1b");
  ASSERT_TRUE(session->WaitForText("COMMAND - ", 3000));
  session->Type("a");  // abort: the file keeps what it had
  EXPECT_EQ(session->WaitForExit(), 10);
  EXPECT_EQ(ReadFile(File()), "");
}

TEST_F(EditorScreen, AnsiSequences) {
  auto session = Edit("first line\r\nsecond\r\n", 0);
  ASSERT_TRUE(session->WaitForText("[8:2]"));
  session->Type("\x1b[A" "X");  // up, keeping the column
  ASSERT_TRUE(session->WaitForText("first lXine")) << session->Screen();
  session->Type("\x1b[1");  // unknown: said on row 24, and the key goes in
  ASSERT_TRUE(session->WaitForText("Unknown ANSI command *[1")) << session->Screen();
  EXPECT_NE(session->Row(24).find("Unknown ANSI command *[1"), std::string::npos);
  ASSERT_TRUE(session->WaitForText("first lX1ine"));
  session->Type("\x10\x1b");  // Ctrl-P, then a literal ESC at the end of the line
  ASSERT_TRUE(session->WaitForText("first lX1ine [")) << session->Screen();
  testsupport::ScreenCell cell = session->Cell(6, 14);
  EXPECT_EQ(cell.Text, "[");
  // The high colour, 11 (light cyan: bold cyan); text is 13 (light magenta).
  EXPECT_EQ(config::SettingsRecord{}.ColorHigh, 11);
  EXPECT_EQ(cell.Foreground, 6);
  EXPECT_TRUE(cell.Bold);
  EXPECT_EQ(session->Cell(6, 13).Foreground, 5);
  session->Type("\x1a");
  EXPECT_EQ(session->WaitForExit(), 10);
  EXPECT_EQ(ReadFile(File()), "first lX1ine \x1b\r\nsecond \r\n");
}

// Only what changed goes to the caller (the rest of a line from the column
// that changed, the digits of the position that changed, no colour or
// cursor position the terminal already has): the caller's screen must still
// be the text, character for character and in its colours, after typing at
// the end and in the middle, deleting, tabs, control characters, word wraps
// at the end and reflows in the middle.
TEST_F(EditorScreen, TheScreenFollowsEveryEdit) {
  auto session = Edit("", 1);
  std::string keys = "Hello world";
  keys += "\x17" + std::string(6, '\x04') + "big ";  // Home, six right, in the middle
  keys += "\b\bg ";                                   // Backspace in the middle
  keys += "\aW";                                      // Ctrl-G deletes at the cursor
  keys += "\x1b[F\r\tx\x02y";                        // End, Enter, Tab, a control character
  keys += "\r";
  for (int i = 0; i < 12; ++i) keys += "words" + std::to_string(i) + " ";  // wraps at the end
  keys += "\x05\x17Inserted words that push the line on ";  // a reflow in the middle
  keys += "\x05\x05\x1b[F\b\b";                                      // line 1 ends shorter
  keys += "\x17\a";                                                     // and starts shorter
  session->Type(keys);
  ASSERT_TRUE(session->WaitForText("[1:1]   ")) << session->Screen();
  EXPECT_EQ(session->Row(3).substr(71, 8), "[1:1]   ");
  std::vector<std::string> rows;
  for (int row = 6; row <= 22; ++row) rows.push_back(session->Row(row));
  // Text in the text colour (13: bold magenta), a control character in the
  // high colour (11: bold cyan), the position display in the text colour.
  for (auto [row, column, foreground] : {std::tuple{6, 1, 5}, {6, 12, 5}, {7, 6, 6}, {7, 7, 5}, {3, 72, 5}}) {
    testsupport::ScreenCell cell = session->Cell(row, column);
    EXPECT_EQ(cell.Foreground, foreground) << row << "," << column;
    EXPECT_TRUE(cell.Bold) << row << "," << column;
  }
  std::string screen = session->Screen();
  session->Type("\x1a");
  EXPECT_EQ(session->WaitForExit(), 10);

  std::string text = ReadFile(File());
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    lines.push_back(text.substr(at, end - at));
  ASSERT_EQ(lines.size(), 4u) << text;
  EXPECT_EQ(lines[0], "ello big Wor");
  EXPECT_EQ(lines[1], "    x\x02y");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string shown = lines[i];
    for (char& c : shown)
      if (static_cast<unsigned char>(c) < 32) c = static_cast<char>(c + 64);
    EXPECT_EQ(rows[i], shown + std::string(80 - shown.size(), ' ')) << "line " << i + 1 << "\n" << screen;
  }
  EXPECT_EQ(rows[lines.size()], std::string(80, ' ')) << screen;  // the end mark, a control byte
}

TEST_F(EditorScreen, LastLineWithoutLineEndLoads) {
  auto session = Edit("one\r\ntwo", 0);
  ASSERT_TRUE(session->WaitForText("[5:2]"));
  EXPECT_EQ(session->Row(7).substr(0, 4), "two ");
  session->Type("\x1a");
  EXPECT_EQ(session->WaitForExit(), 10);
  EXPECT_EQ(ReadFile(File()), "one \r\ntwo \r\n");
}

TEST_F(EditorScreen, CtrlQOnlyInAReply) {
  auto session = Edit("text\r\n", 1);
  session->Type("\x11" "x\x1a");  // nothing, then a key that goes in, then save
  EXPECT_EQ(session->WaitForExit(), 10);
  EXPECT_EQ(ReadFile(File()), "text x\r\n");

  session = Edit("text\r\n", 2);
  session->Type("\x11");
  EXPECT_EQ(session->WaitForExit(), 11);  // saved, and another quote segment asked for
  EXPECT_EQ(ReadFile(File()), "text \r\n");
}

TEST_F(EditorScreen, ImportStopsAtTheLineLimit) {
  std::string big;
  for (int i = 1; i <= 200; ++i) big += "imported line " + std::to_string(i) + "\r\n";
  WriteFile(dir_ / "big.txt", big);
  auto session = Edit("", 1, 999);
  session->Type("\x0br");  // Ctrl-K R
  ASSERT_TRUE(session->WaitForText("Import (Append) a file? [y/N]")) << session->Screen();
  session->Type("y");
  ASSERT_TRUE(session->WaitForText("Filename: "));
  session->Type(dir_ / "big.txt");
  session->Type("\r");
  ASSERT_TRUE(session->WaitForText("Skip the first how many lines: "));
  session->Type("\r");
  ASSERT_TRUE(session->WaitForText("...99 Line limit reached...98 Lines Loaded.", 8000)) << session->Screen();
  ASSERT_TRUE(session->WaitForText("VOREK: ", 8000));
  session->Type("\x1a");
  EXPECT_EQ(session->WaitForExit(), 10);
  std::string saved = ReadFile(File());
  EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 99);
  EXPECT_NE(saved.find("imported line 98\r\n"), std::string::npos);
  EXPECT_EQ(saved.find("imported line 99\r\n"), std::string::npos);
}

TEST_F(EditorScreen, SignatureGoesInAtTheEnd) {
  std::filesystem::create_directories(dir_.Path() / "ZOTUSER.BIO");
  std::string signature = dir_ / ("ZOTUSER.BIO/" + util::NameHash("John Smith") + ".ZIG");
  auto session = Edit("Dear all,\r\n", 2);
  session->Type("\x1b");
  ASSERT_TRUE(session->WaitForText("(Q)uote (Z)ignature>", 3000)) << session->Screen();
  session->Type("z");  // no signature file yet
  ASSERT_TRUE(session->WaitForText("** FILE DOES NOT EXIST! **")) << session->Screen();
  WriteFile(signature, "");
  ASSERT_TRUE(session->WaitForText("VOREK: ", 3000));
  session->Type("\x1b");
  ASSERT_TRUE(session->WaitForText("(Q)uote (Z)ignature>", 3000));
  session->Type("z");
  ASSERT_TRUE(session->WaitForText("File was only 0 lines long!")) << session->Screen();
  WriteFile(signature, "-- John\r\nSpringfield\r\n");
  ASSERT_TRUE(session->WaitForText("VOREK: ", 4000));
  session->Type("\x1b");
  ASSERT_TRUE(session->WaitForText("(Q)uote (Z)ignature>", 3000));
  session->Type("z");
  ASSERT_TRUE(session->WaitForText("Springfield")) << session->Screen();
  session->Type("\x1a");
  EXPECT_EQ(session->WaitForExit(), 10);
  EXPECT_EQ(ReadFile(File()), "Dear all, \r\n-- John\r\nSpringfield\r\n");
}

TEST_F(EditorScreen, NarrowModeWrapsAtFortyNine) {
  testsupport::RunOptions options;
  options.Arguments = {File(), "0", "10", dir_.Path().string(), "narrow"};
  options.Environment = {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}};
  PtySession session(EDITOR_HARNESS_BIN, options);
  ASSERT_TRUE(session.WaitForText("Hit [ESC] for editor commands"));
  EXPECT_EQ(session.Row(5).substr(48, 1), "W");
  // The line reaches 50 characters; the 51st takes the last word down.
  session.Type(std::string(9, 'w') + " " + std::string(39, 'v') + "x" + "y");
  ASSERT_TRUE(session.WaitForText("[42:2]")) << session.Screen();
  session.Type("\x1a");
  EXPECT_EQ(session.WaitForExit(), 10);
  EXPECT_EQ(ReadFile(File()), std::string(9, 'w') + " \r\n" + std::string(39, 'v') + "xy\r\n");
}

// The narrow mode is taken by one run of the editor and then cleared.
class EditorInProcess : public TerminalTest {
 protected:
  testsupport::TempDir dir_;
};

TEST_F(EditorInProcess, NarrowModeIsClearedByTheRun) {
  writer::NarrowMode = true;
  line_.Type("\x1a");
  msgbase::MessageHeader header;
  std::uint8_t mode = writer::NewMessageMode;
  writer::RunEditor(header, dir_ / "TAGS.TXT", mode);
  EXPECT_FALSE(writer::NarrowMode);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(terminal::RowText(5).substr(48, 1), "W");
  writer::NarrowMode = true;
  writer::ClearNarrowMode();
  EXPECT_FALSE(writer::NarrowMode);
}

TEST_F(EditorScreen, FileThatCannotBeOpenedEndsTheProgram) {
  testsupport::RunOptions options;
  options.Arguments = {dir_ / "no/such/dir/MESSAGE.1", "1", "10"};
  options.Directory = dir_.Path().string();
  auto result = testsupport::RunInPty(EDITOR_HARNESS_BIN, options);
  EXPECT_EQ(result.ExitCode, 2);
  EXPECT_NE(result.Tty.find("Unable to open file"), std::string::npos) << result.Tty;
}

}  // namespace
