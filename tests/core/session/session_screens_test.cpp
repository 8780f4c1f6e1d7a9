/*
 * Tests for the session's screens, run on the TerminalTest fixture, whose line_ stands for the
 * caller's line: keys typed into it are read by the code under test, and Take returns what was
 * sent. The status line's text is checked against drop file fields and the terminal mode, then its
 * place on row 25 of the local screen. The system information screen, the ANSI prompt and the
 * sysop test follow, each setting the host::Drop and config::Settings fields it reads.
 */
#include <filesystem>

#include "session/session_screens.h"
#include "session/session_state.h"
#include "host/drop_file.h"
#include "config/settings.h"

#include "support/terminal_fixture.h"
#include "terminal/port_table.h"
#include "util/program_end.h"

namespace {

using namespace terminal;
using namespace session;

TEST_F(TerminalTest, StatusLineText) {
  host::Drop.UserName = "John Smith";
  host::Drop.City = "Springfield";
  host::Drop.SecurityLevel = 999;
  host::Drop.BaudRate = 14400;
  host::Drop.LockedRate = 38400;
  Term.LocalMode = true;
  // In local mode the last field reads Console whatever the rates; the fields are joined by the
  // byte 0xB3.
  EXPECT_EQ(StatusLineText(), "John Smith\xB3Springfield\xB3SEC: 999\xB3Sysop\xB3" "Console");
  Term.LocalMode = false;
  host::Drop.SecurityLevel = 10;
  // Remote, without CallerRateFlag, DTE shows LockedRate (38400) and DCE shows BaudRate (14400);
  // with the flag TRUE both show 14400, and an active FOSSIL takes the DTE field's place.
  EXPECT_EQ(StatusLineText(), "John Smith\xB3Springfield\xB3SEC: 10\xB3User\xB3" "DTE:38400\xB3" "DCE:14400");
  host::Drop.CallerRateFlag = "TRUE";
  EXPECT_EQ(StatusLineText(), "John Smith\xB3Springfield\xB3SEC: 10\xB3User\xB3" "DTE:14400\xB3" "DCE:14400");
  CallerPort.FossilActive = true;
  EXPECT_EQ(StatusLineText(), "John Smith\xB3Springfield\xB3SEC: 10\xB3User\xB3" "FOSSIL\xB3" "DCE:14400");

  // A 100-character city would run past the screen, so the text is cut to 79 characters.
  host::Drop.City = std::string(100, 'c');
  Term.LocalMode = true;
  EXPECT_EQ(StatusLineText().size(), 79u);
  host::Drop.City = std::string(47, 'c');
  EXPECT_EQ(StatusLineText().substr(StatusLineText().size() - 7), "Console");
  EXPECT_EQ(StatusLineText().size(), 79u);
}

TEST_F(TerminalTest, StatusLineKeepsRow25OutOfTheWindow) {
  host::Drop.UserName = "Ann";
  Term.LocalMode = true;
  GotoXY(1, 25);
  SendText("bottom");
  ShowStatusLine();
  // Showing the status line while text sits on row 25 scrolls the screen by one, leaving the
  // cursor on row 24.
  EXPECT_EQ(LocalRow(24), "bottom");  // the screen scrolled to make room
  EXPECT_EQ(LocalRow(25), "Ann\xB3\xB3SEC: 0\xB3User\xB3" "Console");
  // The status row's colour has ColorBack2 in the high nibble as background and ColorFore1 as
  // foreground.
  EXPECT_EQ(CellAt(80, 25).Attr, (config::Settings.ColorBack2 << 4) | config::Settings.ColorFore1);
  EXPECT_EQ(Screen.Y, 24);
  EXPECT_EQ(line_.Take().find("Console"), std::string::npos);  // never sent to the caller

  // Thirty lines, more than the screen holds, scroll only the rows above the status line.
  for (int i = 0; i < 30; ++i) SendLine("text");
  EXPECT_EQ(LocalRow(25).substr(0, 3), "Ann");  // scrolling stays above it

  ClearStatusLine();
  EXPECT_EQ(LocalRow(25), "");
  EXPECT_EQ(Screen.WinBottom, 25);
}

TEST_F(TerminalTest, SystemInfoScreen) {
  platform::SetProgramInvocation("/bbs/doors/vorek");
  host::Drop.ComPort = 2;
  host::Drop.BbsPath = "C:\\SF\\";
  host::Drop.LockedRate = 19200;
  line_.Type("\r");
  ShowSystemInfo();
  std::string sent = line_.Take();
  for (const std::string& expected : {
           // Each string is only searched for in what was sent, so their order is not checked.
           std::string("  Program Credits.\n\r") + std::string(25, '\xCD') + "\n\r\n\r",
           std::string("Version 0.45c Release: \x1b[0;36m[1995.02.03]\n\r"),
           std::string("Filename.........: /bbs/doors/vorek  ("),
           std::string("Spitfire Home....: C:\\SF\\\n\r"),
           std::string("Message Base Dir.: C:\\SF\\MESSAGE\n\r"),
           std::string("Work Directory...: C:\\TEMP\n\r"),
           std::string("Common Directory.: C:\\SF\\WORK\n\r"),
           std::string("OS Version Number: "),
           std::string("Comport Info.....: COM2 is set at 19200 bps with IRQ=3\n\r"),
           std::string("Graphics Mode....: ANSI\n\r\n\r"),
           std::string("< ENTER >"),
       })
    EXPECT_NE(sent.find(expected), std::string::npos) << expected;
  // With no FOSSIL active, that section is left out.
  EXPECT_EQ(sent.find("FOSSIL Info"), std::string::npos);
  EXPECT_NE(sent.find(" Bytes)\n\r"), std::string::npos);
  // The current directory with one separator at its end.
  std::string current = std::filesystem::current_path().string();
  EXPECT_NE(sent.find("Current Directory: " + current + "/\n\r"), std::string::npos) << current;
}

TEST_F(TerminalTest, RequireAnsi) {
  RequireAnsi();  // in ANSI mode: nothing
  EXPECT_EQ(line_.Take(), "");

  // With ANSI off, a y answer turns ANSI back on; Enter takes the default No and ends the program
  // by throwing ProgramEnd.
  ToggleAnsi();
  line_.Type("y");
  RequireAnsi();
  EXPECT_TRUE(Term.AnsiMode);
  EXPECT_EQ(line_.Take(),
            "\n\rThis program requires ANSI or VT-100 compatibility.\n\rDoes your terminal program support either of "
            "these? [y/N]\b \b\b \b\b \b\b \b\b \bYes!\n\r");

  ToggleAnsi();
  line_.Type("\r");
  EXPECT_THROW(RequireAnsi(), util::ProgramEnd);
}

TEST_F(TerminalTest, IsSysopComparesSignedSettingWithUnsignedLevel) {
  struct Case {
    std::int16_t Setting;
    std::uint16_t Level;
    bool Sysop;
  };
  for (const Case& c : std::initializer_list<Case>{
           {999, 999, true}, {999, 998, false}, {999, 65535, true}, {-1, 0, true}, {0, 0, true}, {100, 50, false}}) {
    config::Settings.SysopSecurity = c.Setting;
    host::Drop.SecurityLevel = c.Level;
    EXPECT_EQ(session::IsSysop(), c.Sysop) << c.Setting << " " << c.Level;
  }
}

}  // namespace
