// The editor's spelling check and its undo and redo, as a caller meets
// them: through a pseudo-terminal, the screen read by a terminal emulator,
// then the files left behind. The dictionaries are small ones made here;
// nothing depends on the system's.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "support/pty_session.h"
#include "support/temp_dir.h"
#include "util/name_hash.h"

namespace {

using testsupport::PtySession;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr const char* CtrlKL = "\x0bl";
constexpr const char* CtrlU = "\x15";
constexpr const char* CtrlR = "\x12";
constexpr const char* CtrlZ = "\x1a";

class EditorSpelling : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.Path() / "ZOTUSER.BIO");
    // A UTF-8 dictionary: "café" has a place in code page 437, "cafő" none.
    WriteFile(Dictionary() + ".aff", "SET UTF-8\nTRY esianrtolcdugmphbyfvkwzESIANRTOLCDUGMPHBYFVKWZ\xC3\xA9\xC5\x91\n");
    WriteFile(Dictionary() + ".dic",
              "28\nJohn\nat\nor\nthe\nquick\nbrown\nfox\njumps\nover\nlazy\ndog\nand\na\nis\nhere\nline\nmy\nof\nend\ncaf\xC3\xA9\n"
              "caf\xC5\x91\nna\xC3\xAFve\nwords\ntyped\nsome\nmore\nthen\ntext\n");
  }
  std::unique_ptr<PtySession> Edit(const std::string& contents, int mode, const std::string& dictionary = "") {
    WriteFile(File(), contents);
    testsupport::RunOptions options;
    options.Arguments = {File(), std::to_string(mode), "10", dir_.Path().string()};
    options.Directory = dir_.Path().string();
    options.Environment = {{"LC_ALL", "C.UTF-8"},
                           {"TERM", "xterm"},
                           {"EDITOR_HARNESS_DICTIONARY", dictionary.empty() ? Dictionary() : dictionary}};
    auto session = std::make_unique<PtySession>(EDITOR_HARNESS_BIN, options);
    EXPECT_TRUE(session->WaitForText("Hit [ESC] for editor commands")) << session->Screen();
    return session;
  }
  std::string File() const { return dir_ / "MESSAGE.1"; }
  std::string Dictionary() const { return dir_ / "test_dict"; }
  std::string WordList() const { return dir_ / ("ZOTUSER.BIO/" + util::NameHash("John Smith") + ".SPL"); }
  testsupport::TempDir dir_;
};

// Every key of the check, in one message: a suggestion taken by its digit,
// a word typed, one skipped here, one skipped everywhere, one added to the
// caller's own words, and the check stopped. Quoted lines and the lines
// VOREK writes are not checked.
TEST_F(EditorSpelling, TheCheckAndItsKeys) {
  auto session = Edit(
      "VOREK:: This is a PRIVATE mesage.\r\n"
      "JS> a quotd line\r\n"
      "Teh quick brwn fox jumps ovr the lazy dog\r\n"
      "and zorblax is here and zorblax\r\n"
      "a line of my vorekism\r\n"
      "qwyx the end\r\n",
      1);
  session->Type(CtrlKL);
  ASSERT_TRUE(session->WaitForText("(R)eplace")) << session->Screen();
  ASSERT_NE(session->Row(23).find("1)The"), std::string::npos) << session->Screen();
  // The word is marked in place, in the special colour.
  EXPECT_EQ(session->Cell(8, 1).Text, "T");
  EXPECT_EQ(session->Cell(8, 1).Background, 1);
  session->Type("1");
  ASSERT_TRUE(session->WaitForText("brwn")) << session->Screen();
  ASSERT_TRUE(session->WaitForText("The quick")) << session->Screen();
  session->Type("r");
  ASSERT_TRUE(session->WaitForText("Replace with:")) << session->Screen();
  session->Type(std::string(4, '\b') + "brown\r");
  ASSERT_TRUE(session->WaitForText("The quick brown fox")) << session->Screen();
  session->Type("s");  // "ovr" stays
  ASSERT_TRUE(session->WaitForText("add to my (W)ords")) << session->Screen();
  session->Type("a");  // "zorblax", here and further on
  ASSERT_TRUE(session->WaitForText("No suggestions.")) << session->Screen();
  session->Type("w");  // "vorekism"
  ASSERT_TRUE(session->WaitForText("(Q)uit")) << session->Screen();
  session->Type("q");  // at "qwyx"
  ASSERT_TRUE(session->WaitForText("Spelling check stopped.")) << session->Screen();
  session->Type(CtrlZ);
  EXPECT_EQ(session->WaitForExit(), 10);
  EXPECT_EQ(ReadFile(File()),
            "VOREK:: This is a PRIVATE mesage. \r\n"
            "JS> a quotd line \r\n"
            "The quick brown fox jumps ovr the lazy dog \r\n"
            "and zorblax is here and zorblax \r\n"
            "a line of my vorekism \r\n"
            "qwyx the end \r\n");
  EXPECT_EQ(ReadFile(WordList()), "vorekism\r\n");

  // The caller's own words are known in his next session; words with
  // digits, addresses and terminal sequences are never looked at.
  session = Edit("my vorekism and R2D2 at bob@exmple.com or http://wrng.example \x1b[1mthe\x1b[0m end\r\n", 1);
  session->Type(CtrlKL);
  ASSERT_TRUE(session->WaitForText("Spelling: every word is known.")) << session->Screen();
  session->Type(CtrlZ);
  EXPECT_EQ(session->WaitForExit(), 10);
}

// Words are code page 437 in the text and converted for a dictionary in
// UTF-8; a suggestion code page 437 cannot hold is never offered.
TEST_F(EditorSpelling, CodePage437Letters) {
  auto session = Edit("the na\x8bve cafe\r\n", 1);
  session->Type(CtrlKL);
  ASSERT_TRUE(session->WaitForText("(R)eplace")) << session->Screen();
  const std::string row = session->Row(23);
  EXPECT_NE(row.find("1)caf"), std::string::npos) << row;
  EXPECT_EQ(row.find("2)"), std::string::npos) << row;  // "cafő" is left out
  session->Type("1");
  ASSERT_TRUE(session->WaitForText("Spelling checked: 1 word changed.")) << session->Screen();
  session->Type(CtrlZ);
  EXPECT_EQ(session->WaitForExit(), 10);
  EXPECT_EQ(ReadFile(File()), "the na\x8bve caf\x82 \r\n");
}

// A replacement is re-wrapped as typing would re-wrap it.
TEST_F(EditorSpelling, AReplacementIsReWrapped) {
  std::string line = "the " + std::string(66, 'x') + " teh";  // 74 characters
  auto session = Edit(line + "\r\nend\r\n", 1);
  session->Type(CtrlKL);
  ASSERT_TRUE(session->WaitForText("(R)eplace")) << session->Screen();  // the x's
  session->Type("s");
  ASSERT_TRUE(session->WaitForText("1)the")) << session->Screen();
  session->Type("r");
  ASSERT_TRUE(session->WaitForText("Replace with:")) << session->Screen();
  session->Type(std::string(3, '\b') + "the lazy dog\r");
  ASSERT_TRUE(session->WaitForText("Spelling checked: 1 word changed.")) << session->Screen();
  session->Type(CtrlZ);
  EXPECT_EQ(session->WaitForExit(), 10);
  EXPECT_EQ(ReadFile(File()), "the " + std::string(66, 'x') + " the \r\nlazy dog end \r\n");
}

// A caller who hangs up in the middle of a check: the session ends at once
// (the search for suggestions under way is waited for) and nothing is
// saved.
TEST_F(EditorSpelling, HangUpDuringTheCheck) {
  auto session = Edit("teh quick brwn fox and more wrds\r\n", 1);
  session->Type(CtrlKL);
  ASSERT_TRUE(session->WaitForText("(R)eplace")) << session->Screen();
  session->Signal(SIGHUP);
  EXPECT_EQ(session->WaitForExit(), 10);
  EXPECT_EQ(ReadFile(File()), "teh quick brwn fox and more wrds\r\n");
}

// No dictionary: the caller is told in one line and goes on writing.
TEST_F(EditorSpelling, NoDictionary) {
  auto session = Edit("teh\r\n", 1, dir_ / "no_such_dictionary");
  session->Type(CtrlKL);
  ASSERT_TRUE(session->WaitForText("Spelling cannot be checked: no dictionary is installed.")) << session->Screen();
  session->Type("words");
  ASSERT_TRUE(session->WaitForText("teh words")) << session->Screen();
  session->Type(CtrlKL);  // told again; the sysop's log says it once a session
  ASSERT_TRUE(session->WaitForText("no dictionary is installed")) << session->Screen();
  session->Type(CtrlZ);
  EXPECT_EQ(session->WaitForExit(), 10);
  EXPECT_EQ(ReadFile(File()), "teh words\r\n");
  const std::string log = ReadFile(dir_ / "ZOT_ERR.LOG");
  EXPECT_NE(log.find("Spelling: no dictionary " + (dir_ / "no_such_dictionary")), std::string::npos) << log;
  EXPECT_EQ(log.find("Spelling:"), log.rfind("Spelling:")) << log;
}

// A caller who chose it is asked before a message is saved.
TEST_F(EditorSpelling, AskedBeforeSaving) {
  WriteFile(WordList(), "ask.before.saving=yes\r\n");
  auto session = Edit("", 1);
  session->Type("teh end");
  ASSERT_TRUE(session->WaitForText("teh end"));
  session->Type(CtrlZ);
  ASSERT_TRUE(session->WaitForText("Check the spelling first?")) << session->Screen();
  session->Type("y");
  ASSERT_TRUE(session->WaitForText("1)the")) << session->Screen();
  session->Type("1");
  EXPECT_EQ(session->WaitForExit(), 10);
  EXPECT_EQ(ReadFile(File()), "the end\r\n");
  // A plain file (a biography) is saved without the question.
  session = Edit("", 0);
  session->Type("teh" + std::string(CtrlZ));
  EXPECT_EQ(session->WaitForExit(), 10);
  EXPECT_EQ(ReadFile(File()), "teh\r\n");
}

// Undo and redo across every kind of edit: after each undo the caller's
// window shows what it showed before that edit, and the text saved after
// undoing everything is the text the editor opened with.
TEST_F(EditorSpelling, UndoAndRedoEveryKindOfEdit) {
  std::filesystem::create_directories(dir_.Path() / "ZOTUSER.BIO");
  WriteFile(dir_ / ("ZOTUSER.BIO/" + util::NameHash("John Smith") + ".ZIG"), "-- John\r\n");
  const std::string opened = "the quick brown fox\r\njumps over\r\n";
  auto session = Edit(opened, 1);
  auto window = [&] {
    std::string rows;
    for (int row = 6; row <= 22; ++row) rows += session->Row(row) + "\n";
    return rows;
  };
  auto settle = [&](const std::string& expected) {
    for (int i = 0; i < 100 && window() != expected; ++i) session->WaitForText("VOREK", 200);
    return window();
  };
  const std::vector<std::string> edits = {
      "some words typed",                        // a run of typing
      "\x01\r",                                  // Enter in the middle of a line
      "\x05\x17\b",                              // Backspace joining two lines
      "\x1b[F\x1b[3~",                           // Del joining the next line
      "\t",                                      // Tab
      "\x0e",                                    // Ctrl-N
      "\x18\x19",                                // Ctrl-Y
      "\x1b[F the lazy dog jumps over the quick brown fox and the lazy dog is here",  // a word wrap
      "\x05\x17teh ",                            // a reflow in the middle
      "\x1b",                                    // the signature (ESC Z)
      std::string(CtrlKL),                       // a spelling replacement
  };
  auto apply = [&](const std::string& keys) {
    if (keys == "\x1b") {
      session->Type("\x1b");
      ASSERT_TRUE(session->WaitForText("(Z)ignature", 3000)) << session->Screen();
      session->Type("z");
      ASSERT_TRUE(session->WaitForText("-- John")) << session->Screen();
    } else if (keys == CtrlKL) {
      session->Type(keys);
      ASSERT_TRUE(session->WaitForText("1)the")) << session->Screen();
      session->Type("1");
      ASSERT_TRUE(session->WaitForText("Spelling checked")) << session->Screen();
    } else {
      session->Type(keys);
      session->WaitForText("VOREK", 300);
    }
  };
  std::vector<std::string> before;
  std::string shown = settle("");
  for (const std::string& keys : edits) {
    before.push_back(window());
    apply(keys);
    ASSERT_NE(window(), before.back()) << "the edit changed nothing: " << keys;
  }
  const std::string after = window();
  for (std::size_t k = edits.size(); k-- > 0;) {
    session->Type(CtrlU);
    ASSERT_EQ(settle(before[k]), before[k]) << "undo of edit " << k << "\n" << session->Screen();
  }
  for (std::size_t k = 1; k < edits.size(); ++k) {
    session->Type(CtrlR);
    ASSERT_EQ(settle(before[k]), before[k]) << "redo of edit " << k - 1 << "\n" << session->Screen();
  }
  session->Type(CtrlR);
  ASSERT_EQ(settle(after), after) << session->Screen();
  // Everything undone again, then saved: the text the editor opened with.
  for (std::size_t k = 0; k < edits.size(); ++k) session->Type(CtrlU);
  ASSERT_EQ(settle(before[0]), before[0]);
  session->Type(CtrlZ);
  EXPECT_EQ(session->WaitForExit(), 10);
  EXPECT_EQ(ReadFile(File()), "the quick brown fox \r\njumps over \r\n");

  // The stored text halfway: every edit made, the last ones undone, saved;
  // against only the first ones made, saved.
  for (std::size_t kept : {std::size_t{3}, std::size_t{8}}) {
    SCOPED_TRACE(kept);
    session = Edit(opened, 1);
    for (const std::string& keys : edits) apply(keys);
    for (std::size_t k = kept; k < edits.size(); ++k) session->Type(CtrlU);
    session->Type(CtrlZ);
    ASSERT_EQ(session->WaitForExit(), 10);
    const std::string undone = ReadFile(File());
    session = Edit(opened, 1);
    for (std::size_t k = 0; k < kept; ++k) apply(edits[k]);
    session->Type(CtrlZ);
    ASSERT_EQ(session->WaitForExit(), 10);
    EXPECT_EQ(undone, ReadFile(File()));
  }
}

}  // namespace
