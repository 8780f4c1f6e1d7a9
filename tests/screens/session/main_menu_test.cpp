// Help files and the doors menu, driven in-process.
#include "session/main_menu.h"

#include "support/reader_fixture.h"
#include "session/help_files.h"

namespace {

class MenuTest : public ReaderTest {
 protected:
  // Keys typed ten seconds apart: the help display throws away keys typed
  // ahead.
  void Keys(const std::string& keys) {
    long long at = clock_.NowMs;
    for (char key : keys) clock_.KeysAt(at += 10000, std::string(1, key));
  }
};

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

TEST_F(MenuTest, HelpFilePausesEveryTwentyLines) {
  std::string text;
  for (int i = 1; i <= 45; ++i) text += "help line " + std::to_string(i) + "\r\n";
  testsupport::WriteFile(dir_ / "ZOT-TEST.HLP", text);
  Keys("\r\r\r");
  session::ShowHelpFile("ZOT-TEST");
  std::string sent = line_.Take();
  EXPECT_EQ(Count(sent, "< ENTER >"), 3);
  EXPECT_NE(sent.find("help line 20\n\r\x1b[1;37m< ENTER >"), std::string::npos);
  EXPECT_NE(sent.find("help line 40\n\r\x1b[1;37m< ENTER >"), std::string::npos);
  EXPECT_NE(sent.find("help line 45\n\r"), std::string::npos);
}

TEST_F(MenuTest, SysopPartOfAHelpFile) {
  testsupport::WriteFile(dir_ / "ZOT-TEST.HLP", "for all\r\n\x01SYSOP-ONLY\x02\r\nfor sysops\r\n");
  Keys("\r");
  session::ShowHelpFile("ZOT-TEST");
  std::string sent = line_.Take();
  EXPECT_NE(sent.find("for all"), std::string::npos);
  EXPECT_EQ(sent.find("for sysops"), std::string::npos);
  EXPECT_EQ(sent.find("SYSOP-ONLY"), std::string::npos);

  host::Drop.SecurityLevel = 999;
  Keys("\r");
  session::ShowHelpFile("ZOT-TEST");
  EXPECT_NE(line_.Take().find("for sysops"), std::string::npos);

  Keys("\r");
  session::ShowHelpFile("ZOT-NONE");
  EXPECT_NE(line_.Take().find("Display file ZOT-NONE is not available. [2]"), std::string::npos);
}

TEST_F(MenuTest, DoorsMenuOffersTheConfiguredDoors) {
  config::Settings.DoorTable[0] = {"Trade Wars", 61};
  config::Settings.DoorTable[2] = {"Red Dragon", 63};
  config::Settings.DoorCount = 2;
  line_.Type("bc");  // "B" is not offered
  session::DoorsMenu();
  std::string sent = line_.Take();
  EXPECT_NE(sent.find("DOOR Selection - [ACQ] ?"), std::string::npos);
  EXPECT_NE(sent.find("Loading \"Red Dragon\"..."), std::string::npos);
  EXPECT_TRUE(session::Session.DoorPending);
  EXPECT_EQ(session::Session.DoorErrorLevel, 63);
  EXPECT_TRUE(terminal::Term.SessionEnded);

  SetUp();
  config::Settings.DoorTable[0] = {"Trade Wars", 61};
  config::Settings.DoorCount = 1;
  line_.Type("q");
  session::DoorsMenu();
  EXPECT_FALSE(session::Session.DoorPending);
  EXPECT_FALSE(terminal::Term.SessionEnded);
}

// The menu is drawn again after a key only as its table says: a local
// extended key other than Insert and a remote "Z" leave the flag as the key
// before left it; a key the menu does not know clears it.
TEST_F(MenuTest, RedrawFlagAfterEachKey) {
  struct Case {
    std::string LocalFirst;  // an extended key at the console, before the rest
    std::string Keys;
    int Frames;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", "qy", 1},
           {"", "zqy", 2},    // after a drawn menu the flag is still set
           {"", "?zqy", 1},   // after an unknown key it is still clear
           {std::string("\0\x48", 2), "qy", 2},
           {std::string("\0\x48", 2), "?qy", 2},
       }) {
    SetUp();
    WriteConferenceFile(1);
    WriteMessages(1, {{}}, 0);
    Enter(1);
    terminal::PushLocalKeys(c.LocalFirst);
    Keys(c.Keys);
    session::MainMenu();
    EXPECT_EQ(Count(line_.Take(), "VOREK: Active user is"), c.Frames) << c.Keys;
  }
}

TEST_F(MenuTest, KeyDebugModeEndsWithCtrlZOrTheSession) {
  line_.Type("A\x1a\r");
  session::KeyDebugMode();
  EXPECT_NE(line_.Take().find("Key debugging mode.  Hit <Ctrl-Z> to quit.\n\r[65][26]"), std::string::npos);
  EXPECT_FALSE(terminal::Term.SessionEnded);

  session::KeyDebugMode();  // nobody types: the idle limit ends it
  EXPECT_TRUE(terminal::Term.SessionEnded);
}

// On a UTF-8 line the keys go through the decoder, as everywhere else: an
// "é" shows as its code page 437 code, and Ctrl-Z ends the mode (the mode
// once spun on the raw line while the decoder held the bytes).
TEST_F(MenuTest, KeyDebugModeOnAUtf8Line) {
  terminal::SetCallerUtf8(true);
  line_.Type("\xC3\xA9\x1a\r");
  session::KeyDebugMode();
  terminal::SetCallerUtf8(false);
  EXPECT_NE(line_.Take().find("[130][26]"), std::string::npos);
  EXPECT_FALSE(terminal::Term.SessionEnded);
}

}  // namespace
