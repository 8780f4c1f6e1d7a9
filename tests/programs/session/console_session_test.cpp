// A local caller's session as he sees it in his terminal: the greeting in
// colour with the status line, the full-colour question, the goodbye, and
// the terminal as it was afterwards.
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <span>

#include "support/demo_bbs.h"
#include "support/pty_session.h"
#include "support/remote_caller.h"
#include "support/temp_dir.h"
#include "users/profile_file.h"

namespace {

using testsupport::PtySession;

// Builds a drop file from the twelve DropCaller fields. By default it is caller number 2, "ann
// lee", at security 20, and ansi is "TRUE" or "FALSE". The greeting later shows the name as "Ann
// Lee".
std::string DropFile(const std::string& ansi, const std::string& number = "2", const std::string& name = "ann lee",
                     const std::string& security = "20") {
  testsupport::DropCaller caller{number, name, "ann", "0", ansi, security, "FALSE", "0", "FALSE", "1", "2", "Oslo"};
  return testsupport::DropFileText(caller);
}

// Each test gets its own demo BBS, and each session runs the program under a pseudo-terminal whose
// screen cells can be inspected.
class ConsoleSession : public ::testing::Test {
 protected:
  // Waits for the main menu prompt, types q and confirms with y. EXPECT rather than ASSERT lets
  // the caller still wait for the exit.
  static void QuitFromMenu(PtySession& session) {
    EXPECT_TRUE(session.WaitForText("Enter Command:")) << session.Screen();
    session.Type("q");
    EXPECT_TRUE(session.WaitForText("Quit Vorek? [y/N]")) << session.Screen();
    session.Type("y");
  }
  std::unique_ptr<PtySession> Start(const std::string& ansi) { return StartWith(DropFile(ansi)); }
  // The drop file path is the only argument and the node directory is the working directory. The
  // environment fixes a UTF-8 C locale, an xterm terminal and the location of the demo's drive.
  std::unique_ptr<PtySession> StartWith(const std::string& drop) {
    testsupport::WriteFile(bbs_.DropFile(), drop);
    testsupport::RunOptions options;
    options.Arguments = {bbs_.DropFile()};
    options.Directory = bbs_.Node();
    options.Environment = {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}, {"VOREK_DRIVE_C", bbs_.Drive()}};
    return std::make_unique<PtySession>(VOREK_BIN, options);
  }
  // Row and column where `text` stands on the screen.
  static std::pair<int, int> Find(const PtySession& session, const std::string& text) {
    // Scans the 25 screen rows and returns {0, 0} when the text is absent, which is why callers
    // check that row is above 0.
    for (int row = 1; row <= 25; ++row) {
      std::string line = session.Row(row);
      auto at = line.find(text);
      if (at != std::string::npos) {
        // Columns count characters, not bytes: UTF-8 continuation bytes (10xxxxxx) are skipped, so
        // each three-byte "│" in the status line takes one column.
        int column = 1;
        for (std::size_t i = 0; i < at; ++i)
          if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++column;
        return {row, column};
      }
    }
    return {0, 0};
  }
  // USERS.ZOT holds 512-byte profile records; index 3 is the fourth record.
  users::UserProfile ProfileRecord(std::size_t index) {
    std::string file = testsupport::ReadFile(bbs_.Root() + "work/USERS.ZOT");
    EXPECT_GE(file.size(), (index + 1) * 512);
    return users::DecodeProfile(std::as_bytes(std::span(file.data() + index * 512, 512)));
  }
  testsupport::DemoBbs bbs_;
};

TEST_F(ConsoleSession, FirstTimeCallerRegistersAndComesBack) {
  // Caller number 4, "GUEST", at security 0, has no profile yet, so registration questions come
  // before the colour question.
  auto session = StartWith(DropFile("TRUE", "4", "GUEST", "0"));
  ASSERT_TRUE(session->WaitForText("VOREK:: Are you Male or Female? [M/F]")) << session->Screen();
  session->Type("m");
  ASSERT_TRUE(session->WaitForText("have an alias on file (for future use)? [y/N]"));
  session->Type("y");
  ASSERT_TRUE(session->WaitForText("VOREK:: Enter the alias you wish to use: "));
  session->Type("jsmith\r");  // John Smith's alias
  ASSERT_TRUE(session->WaitForText("VOREK:: That name is already in use, please select another."));
  // The second alias is typed in lower case with extra spaces, and the checks below expect "Guest
  // Star".
  session->Type("\x05guest   star\r");
  ASSERT_TRUE(session->WaitForText("FULL COLOR?")) << session->Screen();
  session->Type("y");
  QuitFromMenu(*session);
  EXPECT_EQ(session->WaitForExit(), 0);

  users::UserProfile p = ProfileRecord(3);  // after the demo's three
  EXPECT_EQ(p.Name, "Guest");
  EXPECT_EQ(p.Alias, "Guest Star");
  EXPECT_EQ(p.Sex, 'M');
  EXPECT_EQ(p.Sessions, 1);
  EXPECT_NE(p.LastOn, 0u);

  // The second call must skip the registration questions, count a second session and reuse record
  // 3 rather than append a fifth.
  session = StartWith(DropFile("TRUE", "4", "GUEST", "0"));
  ASSERT_TRUE(session->WaitForText("FULL COLOR?")) << session->Screen();
  EXPECT_EQ(session->Output().find("Male or Female"), std::string::npos);
  session->Type("y");
  QuitFromMenu(*session);
  EXPECT_EQ(session->WaitForExit(), 0);
  EXPECT_EQ(ProfileRecord(3).Sessions, 2);
  EXPECT_EQ(testsupport::ReadFile(bbs_.Root() + "work/USERS.ZOT").size(), 4 * 512u);
}

TEST_F(ConsoleSession, CallerWhoHangsUpKeepsHisRecords) {
  std::string hostUsers = testsupport::ReadFile(bbs_.Root() + "work/SFUSERS.DAT");
  auto session = StartWith(DropFile("TRUE", "5", "EVE ADAMS", "100"));
  ASSERT_TRUE(session->WaitForText("Are you Male or Female?"));
  session->Type("f");
  ASSERT_TRUE(session->WaitForText("[y/N]"));
  session->Type("n");
  ASSERT_TRUE(session->WaitForText("FULL COLOR?"));
  // The host changes her record meanwhile: the session's write-back keeps
  // that change (it changed nothing of hers itself).
  std::string changed = hostUsers;
  changed[5 * 315 + 310] = 99;
  testsupport::WriteFile(bbs_.Root() + "work/SFUSERS.DAT", changed);
  // The hang-up comes while the colour question waits. The session still exits with 0, her new
  // profile is kept and the host's file stays exactly as changed.
  session->Signal(SIGHUP);
  EXPECT_EQ(session->WaitForExit(), 0);
  users::UserProfile p = ProfileRecord(3);
  EXPECT_EQ(p.Name, "Eve Adams");
  EXPECT_EQ(p.Sex, 'F');
  EXPECT_EQ(p.Sessions, 1);
  EXPECT_EQ(testsupport::ReadFile(bbs_.Root() + "work/SFUSERS.DAT"), changed);
}

TEST_F(ConsoleSession, GreetingInColourWithStatusLine) {
  auto session = Start("TRUE");
  ASSERT_TRUE(session->WaitForText("Do you wish to continue with FULL COLOR? [Y/n]")) << session->Screen();
  EXPECT_FALSE(session->ModesRestored());  // raw mode while the session runs

  auto [row, column] = Find(*session, "Welcome Ann Lee, to VOREK!  (0.45c)");
  ASSERT_GT(row, 0) << session->Screen();
  // Offsets within "Welcome Ann Lee, to VOREK!": "Welcome " is 8 characters, so column + 8 is the
  // 'A' of the name, and 8 + 7 = 15 lands on the comma after it.
  EXPECT_EQ(session->Cell(row, column).Foreground, 5);        // the main colour, magenta
  EXPECT_EQ(session->Cell(row, column + 8).Foreground, 14);   // the name in bright cyan
  EXPECT_EQ(session->Cell(row, column + 15).Foreground, 5);

  // Row 25 is compared without its trailing spaces, with the fields separated by "│".
  EXPECT_EQ(session->Row(25).substr(0, session->Row(25).find_last_not_of(' ') + 1),
            "Ann Lee\u2502Oslo\u2502SEC: 20\u2502User\u2502" "Console");
  // The red background runs from column 1 to column 80.
  EXPECT_EQ(session->Cell(25, 1).Background, 1);  // red bar
  EXPECT_EQ(session->Cell(25, 80).Background, 1);
  EXPECT_EQ(session->Cell(25, 1).Foreground, 15);

  EXPECT_NE(session->Screen().find("There are 10 Message Conferences available to you."), std::string::npos);

  session->Type("y");
  QuitFromMenu(*session);
  EXPECT_EQ(session->WaitForExit(), 0);
  auto [byeRow, byeColumn] = Find(*session, "Thank you Ann for using Vorek!");
  ASSERT_GT(byeRow, 0) << session->Screen();
  EXPECT_EQ(session->Cell(byeRow, byeColumn).Foreground, 5);
  EXPECT_EQ(Find(*session, "Ann Lee\u2502").first, 0);  // the status line is gone
  EXPECT_TRUE(session->ModesRestored());
}

TEST_F(ConsoleSession, NoConferenceToEnterEndsTheSession) {
  // Keeps only the first 128-byte conference record and sets its security, low byte first: 0xE7 |
  // 0x03 << 8 = 999, far above the caller's 20.
  std::string conferences = testsupport::ReadFile(bbs_.Root() + "SFMCONF.DAT").substr(0, 128);
  conferences[0] = static_cast<char>(0xE7);  // security 999
  conferences[1] = 0x03;
  testsupport::WriteFile(bbs_.Root() + "SFMCONF.DAT", conferences);
  auto session = Start("TRUE");
  ASSERT_TRUE(session->WaitForText("You do not have access to any Message Conferences!")) << session->Screen();
  EXPECT_NE(session->Screen().find("There are 0 Message Conferences available to you."), std::string::npos);
  EXPECT_NE(session->Screen().find("< ENTER >"), std::string::npos);
  session->Type("\r");
  EXPECT_EQ(session->WaitForExit(), 0);
  // The session ends before the colour question is ever asked.
  EXPECT_EQ(session->Output().find("FULL COLOR"), std::string::npos);
}

TEST_F(ConsoleSession, DecliningFullColourSwitchesToMonochrome) {
  auto session = Start("TRUE");
  ASSERT_TRUE(session->WaitForText("FULL COLOR?"));
  session->Type("n");
  QuitFromMenu(*session);
  EXPECT_EQ(session->WaitForExit(), 0);
  auto [row, column] = Find(*session, "Thank you Ann for using Vorek!");
  ASSERT_GT(row, 0) << session->Screen();
  // In "Thank you Ann for using Vorek!" the name starts after "Thank you ", 10 characters in.
  EXPECT_EQ(session->Cell(row, column).Foreground, 7);       // grey
  EXPECT_EQ(session->Cell(row, column + 10).Foreground, 15);  // bright white name
  EXPECT_TRUE(session->ModesRestored());
}

TEST_F(ConsoleSession, PlainAsciiCallerIsAskedAboutAnsi) {
  auto session = Start("FALSE");
  ASSERT_TRUE(session->WaitForText("Does your terminal program support either of these? [y/N]")) << session->Screen();
  EXPECT_NE(session->Screen().find("This program requires ANSI or VT-100 compatibility."), std::string::npos);
  session->Type("\r");  // the default is No: the session ends normally
  EXPECT_EQ(session->WaitForExit(), 0);
  EXPECT_NE(session->Screen().find("Returning you to the BBS..."), std::string::npos);
  EXPECT_EQ(session->Screen().find("FULL COLOR"), std::string::npos);
}

TEST_F(ConsoleSession, AnsiSwitchedOnWhenTheCallerSaysYes) {
  auto session = Start("FALSE");
  ASSERT_TRUE(session->WaitForText("[y/N]"));
  session->Type("y");
  ASSERT_TRUE(session->WaitForText("FULL COLOR? [Y/n]"));
  auto [row, column] = Find(*session, "[Y/n]");
  // "[Y/n]" in bright white shows that colour output works once the caller accepts ANSI.
  EXPECT_EQ(session->Cell(row, column).Foreground, 15);  // colours now work
  session->Type("\r");
  QuitFromMenu(*session);
  EXPECT_EQ(session->WaitForExit(), 0);
}

}  // namespace
