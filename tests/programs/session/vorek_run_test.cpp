// VOREK started as a host starts it: a drop file, a node directory as the
// current directory, then the files it leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <regex>
#include <span>

#include "host/drop_file.h"
#include "msgbase/conferences.h"
#include "msgbase/message_base.h"
#include "platform/dos_files.h"
#include "session/door_return.h"
#include "session/session_state.h"
#include "session/startup.h"
#include "support/demo_bbs.h"
#include "support/fake_clock.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "terminal/screen_model.h"
#include "users/profile_file.h"
#include "terminal/session_clock.h"

namespace {

using testsupport::ReadFile;
using testsupport::RunOptions;
using testsupport::RunProgram;
using testsupport::TempDir;
using testsupport::WriteFile;

// The session began now (the tests run at any time of day).
std::string Now() {
  std::time_t t = std::time(nullptr);
  std::tm local;
  localtime_r(&t, &local);
  return std::to_string(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
}

std::vector<std::string> HostLines(const std::string& start = Now()) {
  return {"1",     "jOHN   smith", "secret", "john  ", "0",     "1",   "45",    "0",     "C:\\SF\\",
          "TRUE",  "100",          "0",      "0",      "10",    start, "1800", "",      "",
          "FALSE", "57600",        "TRUE",   "2",      "0",     "1",   "0",    "0",     "0",
          "0",     "0",            "0",      "PHONE",  "Springfield, IL", "0"};
}

std::string Join(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

std::vector<std::string> LogLines(const std::string& path) {
  std::string log = ReadFile(path);
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < log.size()) {
    std::size_t end = log.find("\r\n", pos);
    if (end == std::string::npos) break;
    lines.push_back(log.substr(pos, end - pos));
    pos = end + 2;
  }
  EXPECT_EQ(pos, log.size()) << "every log line ends in CR LF";
  return lines;
}

const std::regex StampedEnd(R"(\{\d+\} \[\d{4}\.[ \d]\d\.[ \d]\d\]\([ \d]\d:[ \d]\d:[ \d]\d\)  Exitcode=(\S+) at ([0-9A-F]{4}:[0-9A-F]{4}))");

// The node's directory of a demo BBS, where the host starts VOREK.
struct NodeDirectory {
  std::string Where;
  std::filesystem::path Path() const { return Where; }
  std::string operator/(std::string_view name) const { return Where + "/" + std::string(name); }
};

class VorekRun : public ::testing::Test {
 protected:
  // Without a terminal: for ends before the session begins.
  testsupport::RunResult Run(std::vector<std::string> arguments) {
    RunOptions options;
    options.Arguments = std::move(arguments);
    options.Directory = dir_.Path().string();
    // The bytes as they are: no UTF-8 locale.
    options.Environment = {{"VOREK_DRIVE_C", bbs_.Drive()}, {"LC_ALL", "C"}};
    return RunProgram(VOREK_BIN, options);
  }
  // At a terminal, as the sysop or a local caller sees it.
  std::unique_ptr<testsupport::PtySession> Start(std::vector<std::string> arguments) {
    RunOptions options;
    options.Arguments = std::move(arguments);
    options.Directory = dir_.Path().string();
    options.Environment = {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}, {"VOREK_DRIVE_C", bbs_.Drive()}};
    return std::make_unique<testsupport::PtySession>(VOREK_BIN, options);
  }
  // At the main menu: "Q", and yes.
  static void QuitFromMenu(testsupport::PtySession& session) {
    EXPECT_TRUE(session.WaitForText("Enter Command:")) << session.Screen();
    session.Type("q");
    EXPECT_TRUE(session.WaitForText("Quit Vorek? [y/N]")) << session.Screen();
    session.Type("y");
  }
  // Start, answer the full-colour question, quit, and wait for the end.
  int RunAnswering(std::vector<std::string> arguments, const char* answer = "y") {
    auto session = Start(std::move(arguments));
    EXPECT_TRUE(session->WaitForText("Do you wish to continue with FULL COLOR?")) << session->Screen();
    session->Type(answer);
    QuitFromMenu(*session);
    return session->WaitForExit();
  }
  testsupport::DemoBbs bbs_;
  NodeDirectory dir_{bbs_.Node()};
};

TEST_F(VorekRun, InfoPrintsTheReleaseAndTouchesNothing) {
  auto result = Run({"info"});
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Out, "Release Date: [1995.02.03]\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ZOT_ERR.LOG"));
}

TEST_F(VorekRun, DropFileIsRewrittenWithNormalisedNames) {
  struct Case {
    std::vector<std::string> Extra;
    std::vector<std::string> Written;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{}, {}},
           {{"MORE"}, {"MORE"}},
           {{"FALSE", "FALSE", "4", "$2E8", "01/01/27"}, {"FALSE", "FALSE", "4", "$2E8", "01/01/27"}},
       }) {
    auto host = HostLines();
    auto lines = host;
    lines.insert(lines.end(), c.Extra.begin(), c.Extra.end());
    WriteFile(dir_ / "SFDOORS.DAT", Join(lines));
    std::filesystem::remove(dir_ / "ZOT_ERR.LOG");

    EXPECT_EQ(RunAnswering({dir_ / "SFDOORS.DAT"}), 0);

    auto expected = host;
    expected[1] = "John Smith";
    expected[3] = "John";
    expected.insert(expected.end(), c.Written.begin(), c.Written.end());
    EXPECT_EQ(ReadFile(dir_ / "SFDOORS.DAT"), Join(expected)) << c.Extra.size() << " extra lines";

    auto log = LogLines(dir_ / "ZOT_ERR.LOG");
    ASSERT_EQ(log.size(), 1u);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(log[0], match, StampedEnd)) << log[0];
    EXPECT_EQ(match[1], "0");
    EXPECT_EQ(match[2], "0000:0000");
  }
}

TEST_F(VorekRun, StartsOnlyInAConferenceTheCallerMayEnter) {
  struct Case {
    const char* Last;
    const char* Security;
    const char* Written;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"2", "100", "2"},
           {"0", "100", "1"},    // none: the first
           {"9", "100", "9"},    // within the count of his nine conferences
           {"10", "100", "1"},   // a number past that count starts in 1, though he may enter it
           {"3", "100", "1"},    // "Sysop Only" is not his: never opened for him
           {"3", "999", "3"},
       }) {
    auto lines = HostLines();
    lines[21] = c.Last;
    lines[10] = c.Security;
    WriteFile(dir_ / "SFDOORS.DAT", Join(lines));
    EXPECT_EQ(RunAnswering({dir_ / "SFDOORS.DAT"}), 0);
    auto written = ReadFile(dir_ / "SFDOORS.DAT");
    EXPECT_NE(written.find("\r\nTRUE\r\n" + std::string(c.Written) + "\r\n0\r\n1\r\n"), std::string::npos)
        << c.Last << " " << c.Security;
  }
}

// A start-up failure is told where the sysop looks: on standard error (the
// local screen is not set up yet, and standard output may be the caller's
// line) and in the log, with the path as looked for on disk.
TEST_F(VorekRun, MissingDirectoryEndsWithCodeThree) {
  std::string drop = Join(HostLines());
  WriteFile(dir_ / "SFDOORS.DAT", drop);
  std::filesystem::remove_all(bbs_.Root() + "temp");
  auto result = Run({dir_ / "SFDOORS.DAT"});
  EXPECT_EQ(result.ExitCode, 3);
  std::string upper = bbs_.Root() + "TEMP";
  for (std::size_t i = 0; i < upper.size() - 4; ++i) upper[i] = static_cast<char>(std::toupper(upper[i]));
  EXPECT_EQ(result.Out, "");
  EXPECT_NE(result.Err.find(" \xFE Testing message.location [" + bbs_.Root() + "message\\]...OK! [0]\n"),
            std::string::npos)
      << result.Err;
  EXPECT_NE(result.Err.find(" \xFE Testing work.directory [" + upper + "\\]...Not Found!  Check CONFIG!\n"),
            std::string::npos)
      << result.Err;
  EXPECT_EQ(result.Err.find("bbs_path"), std::string::npos);  // the tests stop there
  auto log = LogLines(dir_ / "ZOT_ERR.LOG");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("  Start-up failed: work.directory [" + upper + "\\] not found: cannot open " +
                        bbs_.Root() + "TEMP/TEST.FIL for writing: No such file or directory"),
            std::string::npos)
      << log[0];
  EXPECT_EQ(ReadFile(dir_ / "SFDOORS.DAT"), drop);  // not rewritten: no session began
}

TEST_F(VorekRun, BadDropFilesEndWithCodeOneAndALogLine) {
  auto lines = HostLines();
  lines[5] = "abc";
  std::string malformed = Join(lines);
  WriteFile(dir_ / "SFDOORS.DAT", malformed);
  auto result = Run({dir_ / "SFDOORS.DAT"});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Err, " \xFE Problem with format of line [6] of BBS file \"" + (dir_ / "SFDOORS.DAT") + "\".\n");
  EXPECT_EQ(ReadFile(dir_ / "SFDOORS.DAT"), malformed);

  // In a UTF-8 locale the lines are UTF-8 (the bullet is U+25A0); the log
  // keeps the bytes.
  RunOptions utf8;
  utf8.Arguments = {dir_ / "SFDOORS.DAT"};
  utf8.Directory = dir_.Path().string();
  utf8.Environment = {{"VOREK_DRIVE_C", bbs_.Drive()}, {"LC_ALL", "C.UTF-8"}};
  EXPECT_EQ(RunProgram(VOREK_BIN, utf8).Err,
            " \u25A0 Problem with format of line [6] of BBS file \"" + (dir_ / "SFDOORS.DAT") + "\".\n");

  result = Run({dir_ / "NOPE.DAT"});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_EQ(result.Err, " \xFE Unable to load BBS file \"" + (dir_ / "NOPE.DAT") + "\".\n");
  auto log = LogLines(dir_ / "ZOT_ERR.LOG");
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].substr(log[0].find(')')), log[1].substr(log[1].find(')')));
  log.erase(log.begin());
  EXPECT_NE(log[0].find("  Start-up failed: drop file " + (dir_ / "SFDOORS.DAT") + ": Problem with format"),
            std::string::npos)
      << log[0];
  EXPECT_NE(log[1].find("  Start-up failed: drop file " + (dir_ / "NOPE.DAT") + ": Unable to load"),
            std::string::npos)
      << log[1];
}

TEST_F(VorekRun, LocalSessionWritesNoDropFile) {
  auto session = Start({});
  ASSERT_TRUE(session->WaitForText("Command Line Initiation."));
  EXPECT_NE(session->Screen().find("Welcome Sysop, to VOREK!  (0.45c)"), std::string::npos);
  session->Type("n");
  QuitFromMenu(*session);
  EXPECT_EQ(session->WaitForExit(), 0);
  auto log = LogLines(dir_ / "ZOT_ERR.LOG");
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(std::regex_match(log[0], StampedEnd)) << log[0];
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 2);  // VOREK.CFG and the log
}

TEST_F(VorekRun, FatalFileErrorIsLoggedAndTheDropFileStillRewritten) {
  auto lines = HostLines();
  lines[0] = "999";  // a user number the host's user file has no record for
  WriteFile(dir_ / "SFDOORS.DAT", Join(lines));
  std::string hostUsers = ReadFile(bbs_.Root() + "work/SFUSERS.DAT");
  auto session = Start({dir_ / "SFDOORS.DAT"});
  EXPECT_EQ(session->WaitForExit(), 0);
  // The caller is still there: he is told where he goes.
  EXPECT_NE(session->Screen().find("Returning you to the BBS..."), std::string::npos) << session->Screen();
  // And the sysop reads what failed below the console's last screen, not
  // only in the log.
  EXPECT_NE(session->Screen().find("vorek: cannot read "), std::string::npos) << session->Screen();
  EXPECT_EQ(ReadFile(bbs_.Root() + "work/SFUSERS.DAT"), hostUsers);
  EXPECT_NE(ReadFile(dir_ / "SFDOORS.DAT").find("John Smith\r\n"), std::string::npos);

  auto log = LogLines(dir_ / "ZOT_ERR.LOG");
  ASSERT_EQ(log.size(), 5u);
  // What failed, in words, then the lines host tools read.
  EXPECT_NE(log[0].find(")  cannot read "), std::string::npos) << log[0];
  log.erase(log.begin());
  std::smatch match;
  ASSERT_TRUE(std::regex_match(log[0], match, StampedEnd)) << log[0];
  EXPECT_EQ(match[1], "100");
  EXPECT_NE(match[2], "0000:0000");
  std::string program = std::filesystem::canonical(VOREK_BIN).string();
  std::string size = std::to_string(std::filesystem::file_size(VOREK_BIN));
  EXPECT_TRUE(std::regex_match(log[1], std::regex(R"(    \{1\} \xDD(.*)  \(([0-9,]+)\))")));
  EXPECT_EQ(log[1].substr(0, 9 + program.size()), "    {1} \xDD" + program);
  std::string grouped = log[1].substr(log[1].find("  (") + 3);
  grouped.erase(std::remove(grouped.begin(), grouped.end(), ','), grouped.end());
  EXPECT_EQ(grouped, size + ")");
  EXPECT_TRUE(std::regex_match(log[2], std::regex(R"(    \{1\} \xDDCompile Date: \d\d/\d\d/\d\d \(\d\d:\d\d:\d\d\))")))
      << log[2];
  EXPECT_EQ(log[3], "    {1} \xDDVersion.....: 0.45c [1995.02.03]");
}

TEST_F(VorekRun, DoorReturnRecordOfAnotherCallerIsDropped) {
  WriteFile(dir_ / "SFDOORS.DAT", Join(HostLines()));
  auto record = session::EncodeDoorReturn({true, 8, 0, "Eve Other"});
  WriteFile(dir_ / "ZOTSYS.1", std::string(reinterpret_cast<const char*>(record.data()), record.size()));
  auto session = Start({dir_ / "SFDOORS.DAT"});
  ASSERT_TRUE(session->WaitForText("Do you wish to continue with FULL COLOR?"));
  EXPECT_NE(session->Screen().find("ZOTSYS.1 belonged to another caller; starting afresh."), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ZOTSYS.1"));
  session->Type("y");
  QuitFromMenu(*session);
  EXPECT_EQ(session->WaitForExit(), 0);
}

TEST_F(VorekRun, DoorReturnOfTheSameCallerSkipsTheGreeting) {
  WriteFile(dir_ / "SFDOORS.DAT", Join(HostLines()));
  auto record = session::EncodeDoorReturn({true, 1, 0, "John Smith"});
  WriteFile(dir_ / "ZOTSYS.1", std::string(reinterpret_cast<const char*>(record.data()), record.size()));
  auto session = Start({dir_ / "SFDOORS.DAT"});
  QuitFromMenu(*session);  // straight back to the main menu
  EXPECT_EQ(session->WaitForExit(), 0);
  EXPECT_EQ(session->Output().find("Welcome"), std::string::npos);
  EXPECT_EQ(session->Output().find("FULL COLOR"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ZOTSYS.1"));
}

// A caller whose drop file says no ANSI answered yes to the ANSI question
// before he left for a door: back from it he is asked again, rather than
// served every later screen run together in plain ASCII.
TEST_F(VorekRun, ResumedSessionWithoutAnsiAsksAboutAnsiAgain) {
  auto lines = HostLines();
  lines[9] = "FALSE";
  WriteFile(dir_ / "SFDOORS.DAT", Join(lines));
  auto record = session::EncodeDoorReturn({true, 1, 1, "John Smith"});
  WriteFile(dir_ / "ZOTSYS.1", std::string(reinterpret_cast<const char*>(record.data()), record.size()));
  auto session = Start({dir_ / "SFDOORS.DAT"});
  ASSERT_TRUE(session->WaitForText("Does your terminal program support either of these? [y/N]")) << session->Screen();
  EXPECT_NE(session->Screen().find("This program requires ANSI or VT-100 compatibility."), std::string::npos);
  session->Type("y");
  ASSERT_TRUE(session->WaitForText("Enter Command:")) << session->Screen();
  EXPECT_EQ(session->Output().find("Welcome"), std::string::npos);  // still no greeting
  EXPECT_NE(session->Row(2).find("<C> ... Change Conf"), std::string::npos) << session->Screen();  // placed by ANSI
  QuitFromMenu(*session);
  EXPECT_EQ(session->WaitForExit(), 0);
}

// The sysop appends a conference, and it can be entered and read at once;
// the caller's list then picks another.
TEST_F(VorekRun, SysopAppendsAConferenceAndReadsIt) {
  auto lines = HostLines();
  lines[10] = "999";  // the sysop's level
  WriteFile(dir_ / "SFDOORS.DAT", Join(lines));
  auto session = Start({dir_ / "SFDOORS.DAT"});
  ASSERT_TRUE(session->WaitForText("FULL COLOR?"));
  session->Type("y");
  ASSERT_TRUE(session->WaitForText("Enter Command:"));
  EXPECT_NE(session->Screen().find("The last message you read was:"), std::string::npos) << session->Screen();
  EXPECT_NE(session->Screen().find("<@> ... Sysop Config"), std::string::npos);
  session->Type("@");
  ASSERT_TRUE(session->WaitForText("Conference Configuration")) << session->Screen();
  EXPECT_NE(session->Row(22).find("Record Number: 2 of 12"), std::string::npos) << session->Row(22);
  session->Type("a");
  ASSERT_TRUE(session->WaitForText("13 of 13")) << session->Screen();
  EXPECT_NE(session->Row(10).find("Untitled Message Conference"), std::string::npos) << session->Row(10);
  session->Type("q");
  ASSERT_TRUE(session->WaitForText("Conference #13 \"Untitled Message Conference\"")) << session->Screen();
  session->Type("r");
  ASSERT_TRUE(session->WaitForText("preview messages? [y/N]")) << session->Screen();
  session->Type("n");
  ASSERT_TRUE(session->WaitForText("MESSAGE: 1 of 0")) << session->Screen();
  EXPECT_NE(session->Row(1).find("Conference #13"), std::string::npos);
  session->Type("q");
  ASSERT_TRUE(session->WaitForText("Enter Command:"));
  session->Type("c");
  ASSERT_TRUE(session->WaitForText("[A]lpha [G]oto")) << session->Screen();
  session->Type("g");
  ASSERT_TRUE(session->WaitForText("Goto conference #"));
  session->Type("\x05" "3\r" "s");
  ASSERT_TRUE(session->WaitForText("Conference #3 ")) << session->Screen();
  QuitFromMenu(*session);
  EXPECT_EQ(session->WaitForExit(), 0);
  EXPECT_EQ(std::filesystem::file_size(bbs_.Root() + "SFMCONF.DAT"), 13 * 128u);
  for (const char* extension : {".PTR", ".IDX", ".DAT"})
    EXPECT_EQ(std::filesystem::file_size(bbs_.Root() + "message/SFMSG13" + extension), 0u) << extension;
  EXPECT_TRUE(std::filesystem::exists(bbs_.Root() + "message/SFMSG13.LMR"));
  EXPECT_NE(ReadFile(dir_ / "SFDOORS.DAT").find("\r\n3\r\n0\r\n1\r\n"), std::string::npos);  // left in 3
}

// A host's logon batch runs VOREK with "SCAN": both scans, then the end.
TEST_F(VorekRun, ScanOnlyStartRunsTheScansAndEnds) {
  WriteFile(dir_ / "SFDOORS.DAT", Join(HostLines()));
  std::string profiles = ReadFile(bbs_.Root() + "work/USERS.ZOT");
  auto runs = [](const std::string& file) {
    return static_cast<unsigned char>(file[512 + 487]) | static_cast<unsigned char>(file[512 + 488]) << 8;
  };
  auto session = Start({dir_ / "SFDOORS.DAT", "scan"});
  ASSERT_TRUE(session->WaitForText(" seconds.")) << session->Screen();
  // Its first lines may have scrolled off the screen by now.
  EXPECT_NE(session->Output().find("This system proudly operates the Vorek! [0.45c]"), std::string::npos);
  EXPECT_NE(session->Output().find("Scanning for your messages, hit <SPACE> to abort."), std::string::npos);
  EXPECT_EQ(session->Output().find("FULL COLOR"), std::string::npos);  // no greeting
  // With mail for him he is asked whether to read it, else only to press
  // Enter; which one comes depends on the demo's messages.
  bool asked = false;
  for (int i = 0; i < 40; ++i) {
    if (session->WaitForText("read these messages now? [Y/n]", 250)) {
      asked = true;
      break;
    }
    if (session->WaitForText("< ENTER >", 250)) break;
  }
  session->Type(asked ? "n" : "\r");
  EXPECT_EQ(session->WaitForExit(), 0);
  EXPECT_EQ(runs(ReadFile(bbs_.Root() + "work/USERS.ZOT")), runs(profiles) + 1);
  EXPECT_NE(ReadFile(dir_ / "ZOT_ERR.LOG").find("Exitcode=0 at 0000:0000"), std::string::npos);
}

// A tree whose names on disk are all in lower case gives the very session
// an exact-case tree gives.
TEST_F(VorekRun, LowerCaseTreeGivesTheSameSession) {
  auto run = [this](bool lower) {
    if (lower) {
      std::vector<std::filesystem::path> paths;
      for (auto& entry : std::filesystem::recursive_directory_iterator(bbs_.Root())) paths.push_back(entry.path());
      // Deepest first, so that a directory is renamed after what it holds.
      std::sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) { return a.string() > b.string(); });
      for (const auto& path : paths) {
        std::string name = path.filename().string();
        std::string folded = name;
        for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (folded != name) std::filesystem::rename(path, path.parent_path() / folded);
      }
    }
    WriteFile(bbs_.Root() + "node1/sfdoors.dat", Join(HostLines()));
    RunOptions options;
    options.Arguments = {bbs_.Root() + "node1/sfdoors.dat"};
    options.Directory = bbs_.Root() + "node1";
    options.Environment = {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}, {"VOREK_DRIVE_C", bbs_.Drive()}};
    testsupport::PtySession session(VOREK_BIN, options);
    std::vector<std::string> rows;
    EXPECT_TRUE(session.WaitForText("FULL COLOR?"));
    session.Type("y");
    EXPECT_TRUE(session.WaitForText("Enter Command:"));
    for (int row : {1, 2, 3, 4, 5, 6, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}) rows.push_back(session.Row(row));
    session.Type("c");
    EXPECT_TRUE(session.WaitForText("[A]lpha [G]oto"));
    for (int row = 2; row <= 23; ++row) rows.push_back(session.Row(row));
    session.Type("s");
    QuitFromMenu(session);
    EXPECT_EQ(session.WaitForExit(), 0);
    return rows;
  };
  std::vector<std::string> exact = run(false);
  std::vector<std::string> lower = run(true);
  EXPECT_TRUE(std::filesystem::exists(bbs_.Root() + "message/sfmsg02.ptr"));
  ASSERT_EQ(exact.size(), lower.size());
  for (std::size_t i = 0; i < exact.size(); ++i) EXPECT_EQ(lower[i], exact[i]) << i;
}

// The hint for the sysop stays on his screen while the shell runs.
TEST_F(VorekRun, ShellHintShowsWhileTheShellRuns) {
  WriteFile(dir_ / "SFDOORS.DAT", Join(HostLines()));
  RunOptions options;
  options.Arguments = {dir_ / "SFDOORS.DAT"};
  options.Directory = dir_.Path().string();
  options.Environment = {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}, {"VOREK_DRIVE_C", bbs_.Drive()},
                         {"COMSPEC", "/bin/sh"}, {"SHELL", ""}};
  // The shell is started with no arguments: it reads its commands from the
  // terminal, where the test types them.
  testsupport::PtySession session(VOREK_BIN, options);
  ASSERT_TRUE(session.WaitForText("FULL COLOR?"));
  session.Type("y");
  ASSERT_TRUE(session.WaitForText("Enter Command:"));
  session.Type("z");
  ASSERT_TRUE(session.WaitForText("Type \"EXIT\" to return to VOREK...")) << session.Screen();
  session.Type("exit\r");
  QuitFromMenu(session);
  EXPECT_EQ(session.WaitForExit(), 0);
}

TEST_F(VorekRun, DoorChoiceEndsWithItsCodeAndTheNextStartResumes) {
  WriteFile(dir_ / "SFDOORS.DAT", Join(HostLines()));
  auto session = Start({dir_ / "SFDOORS.DAT"});
  ASSERT_TRUE(session->WaitForText("FULL COLOR?"));
  session->Type("n");
  ASSERT_TRUE(session->WaitForText("Enter Command:"));
  EXPECT_NE(session->Screen().find("<D> ... DOORS Menu"), std::string::npos);
  session->Type("d");
  ASSERT_TRUE(session->WaitForText("DOOR Selection - [ACQ] ?")) << session->Screen();
  EXPECT_NE(session->Screen().find("<A> ... Trade Wars 2002"), std::string::npos);
  session->Type("bc");
  EXPECT_EQ(session->WaitForExit(), 63);
  EXPECT_NE(session->Screen().find("Loading \"Legend of the Red Dragon\"..."), std::string::npos);
  EXPECT_EQ(session->Output().find("Thank you"), std::string::npos);  // no goodbye: he comes back
  ASSERT_TRUE(std::filesystem::exists(dir_ / "ZOTSYS.1"));
  auto record = session::DecodeDoorReturn(std::as_bytes(std::span(ReadFile(dir_ / "ZOTSYS.1").data(), 128)));
  EXPECT_EQ(record.UserName, "John Smith");
  EXPECT_EQ(record.UserNumber, 1);
  EXPECT_EQ(record.ProfileIndex, 1);
  EXPECT_FALSE(record.FullColor);

  // The host ran the door and starts VOREK again on the node.
  session = Start({dir_ / "SFDOORS.DAT"});
  ASSERT_TRUE(session->WaitForText("Enter Command:")) << session->Screen();
  EXPECT_EQ(session->Output().find("Welcome"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ZOTSYS.1"));
  EXPECT_EQ(session->Cell(2, 3).Foreground, 15);  // still the monochrome palette he chose
  QuitFromMenu(*session);
  EXPECT_EQ(session->WaitForExit(), 0);
}

TEST_F(VorekRun, HangupSignalEndsTheSessionThroughShutdown) {
  for (int signal : {SIGTERM, SIGHUP}) {
    WriteFile(dir_ / "SFDOORS.DAT", Join(HostLines()));
    std::filesystem::remove(dir_ / "ZOT_ERR.LOG");
    auto session = Start({dir_ / "SFDOORS.DAT"});
    ASSERT_TRUE(session->WaitForText("Do you wish to continue with FULL COLOR?"));
    session->Signal(signal);
    EXPECT_EQ(session->WaitForExit(), 0) << signal;
    // The caller is gone: no goodbye, but the files are written.
    EXPECT_EQ(session->Output().find("Thank you"), std::string::npos);
    EXPECT_NE(ReadFile(dir_ / "SFDOORS.DAT").find("John Smith\r\n"), std::string::npos);
    auto log = LogLines(dir_ / "ZOT_ERR.LOG");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(std::regex_match(log[0], StampedEnd)) << log[0];
    EXPECT_TRUE(session->ModesRestored());
  }
}

// The same start driven in-process, to see the state it leaves.
class VorekInProcess : public VorekRun {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
    ::setenv("VOREK_DRIVE_C", bbs_.Drive().c_str(), 1);
  }
  // Idle minutes pass at once: the full-colour question ends for inactivity.
  testsupport::FakeClock clock_{36000};
  void TearDown() override {
    std::filesystem::current_path(old_);
    ::unsetenv("VOREK_DRIVE_C");
  }
  int Start(const std::string& dropName, std::vector<std::string> lines) {
    WriteFile(dir_ / dropName, Join(lines));
    return session::RunVorek({"vorek", dir_ / dropName});
  }
  std::filesystem::path old_;
};

TEST_F(VorekInProcess, DoorReturnRecordResumesTheSameCaller) {
  auto record = session::EncodeDoorReturn({true, 1, 1, "John Smith"});
  WriteFile(dir_ / "ZOTSYS.1", std::string(reinterpret_cast<const char*>(record.data()), record.size()));
  EXPECT_EQ(Start("SFDOORS.DAT", HostLines()), 0);
  EXPECT_TRUE(session::Session.FullColor);
  EXPECT_EQ(users::Profiles.CurrentProfileIndex, 1);
  EXPECT_EQ(users::Profiles.CurrentProfile.Name, "John Smith");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ZOTSYS.1"));

  // The record names the caller but a profile index that is not his: past
  // the end of USERS.ZOT, or another user's record. His own profile is found
  // by name as at any start; the file is neither stretched nor written over
  // another user's record.
  std::string profiles = ReadFile(bbs_.Root() + "work/USERS.ZOT");
  for (std::uint16_t index : {40, 0, 2}) {
    record = session::EncodeDoorReturn({true, 1, index, "John Smith"});
    WriteFile(dir_ / "ZOTSYS.1", std::string(reinterpret_cast<const char*>(record.data()), record.size()));
    EXPECT_EQ(Start("SFDOORS.DAT", HostLines()), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "ZOTSYS.1"));
    EXPECT_EQ(users::Profiles.CurrentProfileIndex, 1) << index;
    std::string after = ReadFile(bbs_.Root() + "work/USERS.ZOT");
    ASSERT_EQ(after.size(), profiles.size()) << index;
    EXPECT_EQ(after.substr(0, 512), profiles.substr(0, 512)) << index;
    EXPECT_EQ(after.substr(1024), profiles.substr(1024)) << index;
  }
  EXPECT_EQ(ReadFile(dir_ / "ZOT_ERR.LOG").find("Exitcode=100"), std::string::npos);

  // A record cut short is dropped: the session starts afresh, no error.
  WriteFile(dir_ / "ZOTSYS.1", "truncated");
  EXPECT_EQ(Start("SFDOORS.DAT", HostLines()), 0);
  EXPECT_FALSE(session::Session.FullColor);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ZOTSYS.1"));
  EXPECT_EQ(ReadFile(dir_ / "ZOT_ERR.LOG").find("Exitcode=100"), std::string::npos);

  // Same number, another name: not resumed, and asked (no answer comes).
  record = session::EncodeDoorReturn({true, 1, 5, "John Smyth"});
  WriteFile(dir_ / "ZOTSYS.1", std::string(reinterpret_cast<const char*>(record.data()), record.size()));
  EXPECT_EQ(Start("SFDOORS.DAT", HostLines()), 0);
  EXPECT_FALSE(session::Session.FullColor);
}

TEST_F(VorekInProcess, SessionAllowanceAddsExtraMinutesWrappingAt16Bits) {
  auto lines = HostLines("3600");
  Start("SFDOORS.DAT", lines);
  EXPECT_EQ(terminal::SessionClock.Start, 3600);
  EXPECT_EQ(terminal::SessionClock.Allowed, 2400);  // 1800 + 60 * 10
  lines[13] = "1093";                                // 60 * 1093 = 65580, which wraps to 44
  Start("SFDOORS.DAT", lines);
  EXPECT_EQ(terminal::SessionClock.Allowed, 1844);
}

std::string LocalScreen() {
  std::string text;
  for (int y = 1; y <= 25; ++y) text += terminal::RowText(y) + "\n";
  return text;
}

TEST_F(VorekInProcess, LandsInTheLastConferenceAtTheLastReadMessage) {
  clock_.KeysAt(36001000, "y");
  EXPECT_EQ(Start("SFDOORS.DAT", HostLines("36000")), 0);
  EXPECT_EQ(msgbase::ConferenceList.size(), 9u);
  EXPECT_EQ(msgbase::CurrentConferenceInfo.Number, 2);
  EXPECT_EQ(msgbase::CurrentConferenceInfo.LastRead, 10);  // the demo's pointer for user 1
  EXPECT_EQ(msgbase::CurrentConferenceInfo.Position, 10);
  EXPECT_EQ(msgbase::CurrentConferenceInfo.HighMessage, 80);
  EXPECT_EQ(msgbase::MessageBase.CurrentHeader.MessageNumber, 10);
}

TEST_F(VorekInProcess, GoodbyeNamesWhyTheSessionEnded) {
  // Nobody answers the full-colour question.
  EXPECT_EQ(Start("SFDOORS.DAT", HostLines("36000")), 0);
  EXPECT_NE(LocalScreen().find("Excessive Inactivity."), std::string::npos) << LocalScreen();
  EXPECT_NE(LocalScreen().find("Thank you John for using Vorek!"), std::string::npos);

  // Two minutes left: the first wait finds the time all but gone.
  // Begun at 09:02 with 3000 + 600 seconds allowed: two minutes are left at 10:00.
  auto lines = HostLines("32520");
  lines[15] = "3000";
  EXPECT_EQ(Start("SFDOORS.DAT", lines), 0);
  EXPECT_NE(LocalScreen().find("Your time has expired."), std::string::npos) << LocalScreen();
}

TEST_F(VorekInProcess, MenuExtensionFromTheWordOrTheDropFileName) {
  Start("SFDOORS.DAT", HostLines());
  EXPECT_FALSE(session::Session.MenuExtension);
  Start("sfmain.dat", HostLines());
  EXPECT_TRUE(session::Session.MenuExtension);
  WriteFile(dir_ / "SFDOORS.DAT", Join(HostLines()));
  session::RunVorek({"vorek", dir_ / "SFDOORS.DAT", "me", "force"});
  EXPECT_TRUE(session::Session.MenuExtension);
  EXPECT_TRUE(session::Session.ForceScan);
  EXPECT_FALSE(session::Session.ScanOnly);

  for (const char* name : {"SFMESS", "C:\\SF\\SFMAIN.DAT", "/x/y/SfFile.xyz", "sfmain"})
    EXPECT_TRUE(session::IsMenuExtensionName(name)) << name;
  for (const char* name : {"SFDOORS.DAT", "SFMAINX.DAT", "SFMAIN\\DOORS.DAT", ""})
    EXPECT_FALSE(session::IsMenuExtensionName(name)) << name;
}

}  // namespace

namespace {

// Two sessions on one node number would share the node's work files: the
// second refuses to start, says so where the sysop looks (naming the node
// and the process that holds it), exits with 1 and changes nothing.
TEST_F(VorekRun, ASecondSessionOnTheSameNodeRefusesToStart) {
  WriteFile(bbs_.DropFile(), Join(HostLines()));
  auto first = Start({bbs_.DropFile()});
  ASSERT_TRUE(first->WaitForText("Do you wish to continue with FULL COLOR?")) << first->Screen();
  const std::string dropBefore = ReadFile(bbs_.DropFile());
  const std::string logBefore = ReadFile(dir_ / "ZOT_ERR.LOG");
  auto second = Run({bbs_.DropFile()});
  EXPECT_EQ(second.ExitCode, 1);
  EXPECT_NE(second.Err.find("node 1 is in use by another session (process " + std::to_string(first->Pid())),
            std::string::npos)
      << second.Err;
  EXPECT_EQ(ReadFile(bbs_.DropFile()), dropBefore);
  std::string log = ReadFile(dir_ / "ZOT_ERR.LOG").substr(logBefore.size());
  EXPECT_NE(log.find("Start-up failed: node 1 is in use by another session (process " + std::to_string(first->Pid())),
            std::string::npos)
      << log;
  first->Type("y");
  QuitFromMenu(*first);
  EXPECT_EQ(first->WaitForExit(), 0);
  // Once the first has ended, the node is free again.
  EXPECT_EQ(RunAnswering({bbs_.DropFile()}), 0);
}

// A node killed while it sent or took a packet leaves its directory in the
// work directory: removed at a start once an hour old, unless a session
// runs on its node now.
TEST_F(VorekRun, LeftOverPacketDirectoriesAreRemovedOnceAnHourOld) {
  const std::string temp = bbs_.Root() + "temp/";
  auto make = [&temp](const std::string& name, bool old) {
    std::filesystem::create_directories(temp + name);
    WriteFile(temp + name + "/MESSAGES.DAT", "x");
    if (old) {
      auto then = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
      std::filesystem::last_write_time(temp + name, then);
    }
  };
  make("QWK.N1.aaaaaa", true);
  make("REP.N3.bbbbbb", true);
  make("QWK.N2.cccccc", false);  // young: its node may still be sending
  make("REP.N7.dddddd", true);   // node 7 is running now
  long holder = 0;
  ASSERT_EQ(platform::TakeLifeLock(temp + "ZOTNODE.7", holder), platform::DosOk);
  WriteFile(bbs_.DropFile(), Join(HostLines()));
  EXPECT_EQ(RunAnswering({bbs_.DropFile()}), 0);
  EXPECT_FALSE(std::filesystem::exists(temp + "QWK.N1.aaaaaa"));
  EXPECT_FALSE(std::filesystem::exists(temp + "REP.N3.bbbbbb"));
  EXPECT_TRUE(std::filesystem::exists(temp + "QWK.N2.cccccc"));
  EXPECT_TRUE(std::filesystem::exists(temp + "REP.N7.dddddd"));
}

}  // namespace

namespace {

// Line 9 goes back as the host wrote it; replaced by overide.bbspath, as the
// directory is found on disk (never the upper-cased DOS form "/SRV/BBS/\",
// which names nothing on Linux).
TEST_F(VorekRun, TheBbsPathGoesBackAsWrittenOrAsFoundOnDisk) {
  auto host = HostLines();
  WriteFile(bbs_.DropFile(), Join(host));
  EXPECT_EQ(RunAnswering({bbs_.DropFile()}), 0);
  EXPECT_EQ(platform::SplitTextLines(ReadFile(bbs_.DropFile()))[8], "C:\\SF\\");

  const std::string root = bbs_.Root();  // lower case on disk: ".../sf/"
  WriteFile(dir_ / "VOREK.CFG", ReadFile(dir_ / "VOREK.CFG") + "overide.bbspath=" + root + "\r\n");
  WriteFile(bbs_.DropFile(), Join(host));
  EXPECT_EQ(RunAnswering({bbs_.DropFile()}), 0);
  EXPECT_EQ(platform::SplitTextLines(ReadFile(bbs_.DropFile()))[8], root);
}

}  // namespace

namespace {

// At a terminal, as a sysop tries it by hand: a drop file that is not
// there, and a word that is no argument of VOREK's, are said on it.
TEST_F(VorekRun, AFailedStartIsSaidAtATerminal) {
  RunOptions options;
  options.Directory = dir_.Path().string();
  options.Environment = {{"VOREK_DRIVE_C", bbs_.Drive()}, {"LC_ALL", "C"}, {"TERM", "xterm"}};
  options.Arguments = {"/nonexistent.dat"};
  auto result = testsupport::RunInPty(VOREK_BIN, options);
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_NE(result.Tty.find("Unable to load BBS file \"/nonexistent.dat\"."), std::string::npos) << result.Tty;
  options.Arguments = {"--bogus"};
  result = testsupport::RunInPty(VOREK_BIN, options);
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_NE(result.Tty.find("vorek: unknown option --bogus"), std::string::npos) << result.Tty;
  EXPECT_NE(result.Tty.find("Usage: vorek <drop file>"), std::string::npos) << result.Tty;
}

// A local session whose standard input ends (a script, /dev/null) ends as
// a remote one ends when the caller hangs up, through its normal path.
TEST_F(VorekRun, ALocalSessionEndsWhenItsInputEnds) {
  auto lines = HostLines();
  lines[4] = "0";  // at the console
  WriteFile(dir_ / "SFDOORS.DAT", Join(lines));
  RunOptions options;
  options.Arguments = {dir_ / "SFDOORS.DAT"};
  options.Directory = dir_.Path().string();
  options.Environment = {{"VOREK_DRIVE_C", bbs_.Drive()}, {"LC_ALL", "C"}};
  options.TimeoutMs = 20000;
  auto result = RunProgram(VOREK_BIN, options);  // its input: nothing, then its end
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_NE(result.Err.find("[LOCAL INPUT ENDED]"), std::string::npos) << result.Err;
  EXPECT_NE(ReadFile(dir_ / "SFDOORS.DAT").find("John Smith\r\n"), std::string::npos);  // rewritten at the end
  // Keys a script gives come through first.
  options.Input = "y";
  result = RunProgram(VOREK_BIN, options);
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
}

}  // namespace
