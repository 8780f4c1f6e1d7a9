#include "config/configuration.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>

#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/message_base.h"
#include "platform/dos_files.h"
#include "support/temp_dir.h"
#include "util/program_end.h"
#include "util/text.h"

namespace {

using namespace config;

class ConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings = {};
    host::Drop = {};
    NetNames.clear();
    NodeFileRead = false;
  }
  testsupport::TempDir dir_;
};

TEST_F(ConfigurationTest, KeyRules) {
  struct Case {
    std::vector<std::string> Lines;
    bool (*Check)();
    const char* What;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{"message.location=C:\\MSGS\\"}, [] { return Settings.MessageDirectory == "C:\\MSGS"; }, "path"},
           {{"message.location=c:\\msgs"}, [] { return Settings.MessageDirectory == "C:\\MSGS"; }, "upper path"},
           {{"work.directory=" + std::string(90, 'w')}, [] { return Settings.WorkDirectory.size() == 80; }, "cut"},
           {{"Color.Main=12"}, [] { return Settings.ColorMain == 12 && Settings.ColorBack3 == 12; }, "key case"},
           {{"color.main=12 ; comment"}, [] { return Settings.ColorMain == 12; }, "comment"},
           {{"color.main=12 "}, [] { return Settings.ColorMain == 5; }, "trailing blank"},
           {{"color.main =12"}, [] { return Settings.ColorMain == 5; }, "blank in key"},
           {{"color.back3=2", "color.main=9"}, [] { return Settings.ColorBack3 == 9; }, "later line wins"},
           {{"color.main=$10"}, [] { return Settings.ColorMain == 16; }, "hex"},
           {{"color.high=300"}, [] { return Settings.ColorHigh == 44; }, "low 8 bits"},
           {{"ignore.fossil=FALSE"}, [] { return Settings.UseFossil; }, "fossil kept"},
           {{"ignore.fossil=true"}, [] { return !Settings.UseFossil; }, "fossil off"},
           {{"allow.alias=TRUE", "scan.queue.only=yes"}, [] { return Settings.AllowAlias && !Settings.ScanQueueOnly; }, "flags"},
           {{"allow.quotebox=FALSE"}, [] { return !Settings.AllowQuoteBox; }, "quote box"},
           {{"bbs.citystate=Springfield, IL"}, [] { return Settings.BbsCityState == "Springfield, IL"; }, "as typed"},
           {{"dravik.code=" + std::string(60, 'd')}, [] { return Settings.BbsIdCode.size() == 50; }, "id code"},
           {{"showlast.msg=7"}, [] { return Settings.ShowLastCount == 7; }, "showlast"},
           {{"showlast.msg=x"}, [] { return Settings.ShowLastCount == 3; }, "bad number"},
           {{"sysop.security=-1"}, [] { return Settings.SysopSecurity == -1; }, "sysop"},
           {{"local.ripview=c:\\rip\\view.exe"}, [] { return Settings.LocalRipViewer == "C:\\RIP\\VIEW.EXE"; }, "rip"},
           {{"door_c.63=Trade Wars"},
            [] { return Settings.DoorTable[2].Name == "Trade Wars" && Settings.DoorTable[2].ExitCode == 63 && Settings.DoorCount == 1; },
            "door"},
           {{"door_d.64=Chess"}, [] { return Settings.DoorTable[3].ExitCode == 64; }, "door d"},
           {{"door_c=Trade Wars", "door_c.64=X", "door_p.76=X"}, [] { return Settings.DoorCount == 0; }, "bad doors"},
           {{"overide.bbspath=c:\\bbs"}, [] { return host::Drop.BbsPath == "C:\\BBS\\"; }, "bbs path"},
           {{"no equals sign", "unknown.key=1"}, [] { return Settings.ColorMain == 5; }, "ignored"},
           // A NUL in a path makes the line bad: the path it would cut is not taken.
           {{"work.directory=C:\\OK", std::string("work.directory=C:\\W\0RK", 20)},
            [] { return Settings.WorkDirectory == "C:\\OK"; }, "NUL in a path"},
           {{std::string("comport.1=/dev/ttyS0\0x", 22)}, [] { return Settings.ComPortLines[0] == "stdio"; }, "NUL in a line"},
           {{std::string("overide.bbspath=C:\0\\", 19)}, [] { return host::Drop.BbsPath.empty(); }, "NUL in bbs path"},
       }) {
    SetUp();
    for (const std::string& line : c.Lines) ApplyConfigurationLine(line, true);
    EXPECT_TRUE(c.Check()) << c.What;
  }
}

TEST_F(ConfigurationTest, LocalLoginKeysOnlyWithoutADropFile) {
  for (bool dropFile : {false, true}) {
    SetUp();
    host::Drop.UserName = "From Drop";
    for (const char* line : {"default.name=JOHN Q PUBLIC", "default.security=50", "default.usernumber=4",
                             "default.bbspath=d:\\sf"})
      ApplyConfigurationLine(line, dropFile);
    if (dropFile) {
      EXPECT_EQ(host::Drop.UserName, "From Drop");
      EXPECT_EQ(host::Drop.SecurityLevel, 0);
      EXPECT_EQ(host::Drop.BbsPath, "");
    } else {
      EXPECT_EQ(host::Drop.UserName, "JOHN Q PUBLIC");
      EXPECT_EQ(host::Drop.FirstName, "JOHN");
      EXPECT_EQ(host::Drop.City, "Local");
      EXPECT_EQ(host::Drop.SecurityLevel, 50);
      EXPECT_EQ(host::Drop.UserNumber, 4);
      EXPECT_EQ(host::Drop.BbsPath, "D:\\SF\\");
    }
  }
}

TEST_F(ConfigurationTest, SearchOrderAndDefaults) {
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir_.Path());
  std::filesystem::create_directory(dir_ / "etc");
  ::setenv("VOREK_CONFIG_DIR", (dir_ / "etc").c_str(), 1);
  host::Drop.NodeNumber = 3;
  Settings.BbsIdCode = "kept";
  Settings.DoorCount = 9;
  LoadConfiguration(false);  // nothing to find
  EXPECT_EQ(Settings.DoorCount, 0);
  EXPECT_EQ(Settings.BbsIdCode, "kept");
  EXPECT_EQ(host::Drop.UserName, "Sysop");
  EXPECT_EQ(host::Drop.LastConference, 1);

  testsupport::WriteFile(dir_ / "VOREK.CFG", "color.main=1\r\n");
  testsupport::WriteFile(dir_ / "vorek.c3", "color.main=3\r\n; a comment\r\nallow.alias=TRUE");
  LoadConfiguration(true);
  EXPECT_EQ(Settings.ColorMain, 3);  // the node's own file first
  EXPECT_TRUE(Settings.AllowAlias);
  EXPECT_TRUE(ConfigurationProblems.empty());

  // Then the system's directory (/etc/vorek), one file for every node; its
  // problems are named with the file and the line.
  std::filesystem::remove(dir_ / "VOREK.CFG");
  std::filesystem::remove(dir_ / "vorek.c3");
  testsupport::WriteFile(dir_ / "etc/vorek.cfg", "color.main=4\r\nalow.alias=TRUE\r\n\r\ncolor.high=55\r\n");
  LoadConfiguration(true);
  EXPECT_EQ(Settings.ColorMain, 4);
  EXPECT_EQ(ConfigurationProblems,
            (std::vector<std::string>{"VOREK.CFG line 2: unknown key alow.alias",
                                      "VOREK.CFG line 4: bad value 55 for color.high (expected a colour from 0 to 15)"}));
  ::unsetenv("VOREK_CONFIG_DIR");
  std::filesystem::current_path(old);
}

// Each unknown key or bad value is named; the line is still ignored (or
// taken) as it always was.
TEST_F(ConfigurationTest, LineProblems) {
  struct Case {
    const char* Line;
    std::optional<std::string> Problem;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"", std::nullopt},
           {"; a comment", std::nullopt},
           {"color.main=5", std::nullopt},
           {"COLOR.MAIN=5", std::nullopt},
           {"door_c.63=Trade Wars", std::nullopt},
           {"caller.charset=Auto", std::nullopt},
           {"color.back1=129", std::nullopt},
           {"sysop.security=-1", std::nullopt},
           {"message.location=C:\\SF\\MSGS", std::nullopt},
           {"alow.alias=TRUE", "unknown key alow.alias"},
           {"door_c.64=Wrong code", "unknown key door_c.64"},
           {"just some words", "not a key=value line"},
           {"color.main=55", "bad value 55 for color.main (expected a colour from 0 to 15)"},
           {"color.back2=9", "bad value 9 for color.back2 (expected a background from 0 to 7, or 128 to 135 blinking)"},
           {"allow.alias=yes", "bad value yes for allow.alias (expected TRUE or FALSE)"},
           {"showlast.msg=three", "bad value three for showlast.msg (expected a number from 3 to 7)"},
           {"caller.charset=latin1", "bad value latin1 for caller.charset (expected cp437, utf-8 or auto)"},
       }) {
    EXPECT_EQ(ConfigurationLineProblem(c.Line), c.Problem) << c.Line;
  }
}

TEST_F(ConfigurationTest, NodeFileGivesTheHostDirectories) {
  std::string node(512, '\0');
  std::string common = "C:\\SF\\COMMON\\";
  node[18] = static_cast<char>(common.size());
  node.replace(19, common.size(), common);
  node[105] = 7;
  node.replace(106, 7, "C:\\MSG\\");
  testsupport::WriteFile(dir_ / "SFNODE.DAT", node);
  host::Drop.BbsPath = dir_.Path().string() + "/";
  ReadNodeFile(false);
  EXPECT_TRUE(NodeFileRead);
  EXPECT_EQ(Settings.MessageDirectory, "C:\\SF\\MESSAGE");  // not taken over
  ReadNodeFile(true);
  EXPECT_EQ(Settings.MessageDirectory, "C:\\MSG");
  EXPECT_EQ(Settings.CommonDirectory, "C:\\SF\\COMMON");

  NodeFileRead = false;
  host::Drop.BbsPath = dir_.Path().string() + "/missing/";
  ReadNodeFile(true);
  EXPECT_FALSE(NodeFileRead);
}

TEST_F(ConfigurationTest, TestDirectory) {
  TestDirectory(dir_.Path().string(), "message.location");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "TEST.FIL"));
  // An existing probe file is not truncated.
  testsupport::WriteFile(dir_ / "TEST.FIL", "kept");
  TestDirectory(dir_.Path().string(), "message.location");
  EXPECT_EQ(testsupport::ReadFile(dir_ / "TEST.FIL"), "kept");
  EXPECT_EQ(TestDirectory(dir_.Path().string(), "message.location"), std::nullopt);
  // A missing directory is described with the path as looked for on disk.
  EXPECT_EQ(TestDirectory(dir_.Path().string() + "/nowhere", "work.directory"),
            "work.directory [" + dir_.Path().string() + "/nowhere\\] not found: cannot open " +
                dir_.Path().string() + "/nowhere/TEST.FIL for writing: No such file or directory");
}

// Somebody plants TEST.FIL as a link to a file of value in a shared
// directory: the test must neither truncate nor write that file, and the
// directory fails the test.
TEST_F(ConfigurationTest, TestDirectoryRefusesAPlantedLink) {
  std::filesystem::create_directory(dir_ / "shared");
  testsupport::WriteFile(dir_ / "precious", "do not truncate");
  std::filesystem::create_symlink(dir_ / "precious", dir_ / "shared/TEST.FIL");
  EXPECT_NE(TestDirectory(dir_ / "shared", "work.directory"), std::nullopt)
      << "a link in place of the probe file fails the test";
  EXPECT_EQ(testsupport::ReadFile(dir_ / "precious"), "do not truncate");
}

// No path at all is the current directory, never the system's root.
TEST_F(ConfigurationTest, EmptyPathIsTheCurrentDirectory) {
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir_.Path());
  bool rootHadProbe = std::filesystem::exists("/TEST.FIL");
  TestDirectory("", "bbs_path");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "TEST.FIL"));
  if (!rootHadProbe) {
    EXPECT_FALSE(std::filesystem::exists("/TEST.FIL"));
  }
  std::filesystem::current_path(old);
}

// The sample configuration shipped with the program: every key in it,
// those shown commented out included, is one the reader knows, and the
// values it sets are the program's defaults.
TEST_F(ConfigurationTest, SampleConfigurationMatchesTheReader) {
  std::string text = testsupport::ReadFile(std::string(SOURCE_DIR) + "/examples/VOREK.CFG");
  ASSERT_FALSE(text.empty());
  std::set<std::string> seen;
  for (std::string line : platform::SplitTextLines(text)) {
    if (!line.empty() && line[0] == ';') {
      // A key shown commented out: ";key=value" with no blank in the key.
      std::string rest = line.substr(1);
      auto equals = rest.find('=');
      if (equals == std::string::npos || rest.substr(0, equals).find(' ') != std::string::npos) continue;
      line = rest;
    } else if (line.find('=') == std::string::npos) {
      continue;
    }
    EXPECT_TRUE(ApplyConfigurationLine(line, true)) << line;
    EXPECT_EQ(ConfigurationLineProblem(line), std::nullopt) << line;
    seen.insert(util::LowerCase(line.substr(0, line.find('='))));
  }
  for (const std::string& key : KnownConfigurationKeys()) EXPECT_TRUE(seen.count(key)) << key << " is not in the sample";
  EXPECT_TRUE(seen.count("door_a.61"));
  SettingsRecord defaults;
  EXPECT_EQ(Settings.SysopSecurity, defaults.SysopSecurity);
  EXPECT_EQ(Settings.ColorMain, defaults.ColorMain);
  EXPECT_EQ(Settings.ColorBack3, defaults.ColorBack3);
  EXPECT_EQ(Settings.SiteCode, defaults.SiteCode);
  EXPECT_EQ(Settings.ComPortLines[0], defaults.ComPortLines[0]);
  EXPECT_EQ(Settings.UseFossil, defaults.UseFossil);
  EXPECT_EQ(Settings.AllowQuoteBox, defaults.AllowQuoteBox);
}

// The manual page vorek.cfg(5) has an entry for every key the program reads,
// headed by the key and the value the sample file gives it (the value used
// when the line is missing).
TEST_F(ConfigurationTest, ManualPageNamesEveryKeyWithItsDefault) {
  std::string page = testsupport::ReadFile(std::string(SOURCE_DIR) + "/doc/vorek.cfg.5");
  ASSERT_FALSE(page.empty());
  std::string plain;  // troff's escaped backslash as itself
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (page.compare(i, 2, "\\e") == 0) {
      plain += '\\';
      ++i;
    } else {
      plain += page[i];
    }
  }
  std::string sample = testsupport::ReadFile(std::string(SOURCE_DIR) + "/examples/VOREK.CFG");
  std::set<std::string> shown;
  for (const std::string& line : platform::SplitTextLines(sample)) {
    bool example = !line.empty() && line[0] == ';';
    std::string entry = example ? line.substr(1) : line;
    auto equals = entry.find('=');
    if (equals == std::string::npos || entry.substr(0, equals).find(' ') != std::string::npos) continue;
    std::string key = entry.substr(0, equals);
    if (key.rfind("door_", 0) == 0) continue;  // one entry stands for all fifteen
    // A value shown only as an example is not a default.
    std::string heading = ".B " + (example ? key + "=" : entry) + (example ? "" : "\n");
    EXPECT_NE(plain.find(heading), std::string::npos) << heading;
    shown.insert(key);
  }
  for (const std::string& key : KnownConfigurationKeys()) {
    EXPECT_TRUE(shown.count(key)) << key << " is not in the sample";
    EXPECT_NE(plain.find(".B " + key + "="), std::string::npos) << key << " is not in the manual page";
  }
  EXPECT_NE(plain.find(".B door_a.61="), std::string::npos);
}

TEST_F(ConfigurationTest, NetNamesInReverseOrder) {
  Settings.MessageDirectory = dir_.Path().string();
  testsupport::WriteFile(dir_ / "NET.ID", "1,NetOne\r\nno comma\r\nx,Bad\r\n1,NetTwo\r\n258,LongerThanTenChars\r\n");
  LoadNetNames();
  ASSERT_EQ(NetNames.size(), 3u);
  EXPECT_EQ(NetNames[0].Number, 2);
  EXPECT_EQ(NetNames[0].Name, "LongerThan");
  EXPECT_EQ(NetNames[1].Name, "NetTwo");
  EXPECT_EQ(NetNames[2].Name, "NetOne");
  ReleaseNetNames();
  EXPECT_TRUE(NetNames.empty());
}

// Every key of the configuration table the sysops' files carry is one the
// parser takes, spelt as they spell it (color.spec was once renamed, and
// every such line was refused).
TEST_F(ConfigurationTest, EveryKeyOfTheTableIsTaken) {
  for (const char* line : {"message.location=C:\\SF\\MESSAGE", "ignore.fossil=TRUE", "scan.queue.only=TRUE",
                           "allow.quotebox=FALSE", "allow.alias=TRUE", "common.directory=C:\\SF\\WORK",
                           "work.directory=C:\\TEMP", "bbs.citystate=Springfield", "dravik.code=X",
                           "use.circuitnet=TRUE", "showlast.msg=5", "default.usernumber=3", "overide.bbspath=C:\\SF\\",
                           "default.bbspath=C:\\SF\\", "default.name=JOHN Q PUBLIC", "local.ripview=C:\\RIP.EXE",
                           "default.security=20", "sysop.security=999", "color.main=5", "color.text=13",
                           "color.prob=12", "color.spec=3", "color.high=11", "color.fore1=15", "color.fore2=14",
                           "color.back1=1", "color.back2=4", "color.back3=5", "door_a.61=A", "door_o.75=O"})
    EXPECT_EQ(ConfigurationLineProblem(line), std::nullopt) << line;
  ApplyConfigurationLine("color.spec=3", true);
  EXPECT_EQ(Settings.ColorSpec, 3);
  ApplyConfigurationLine("color.special=6", true);  // the second spelling
  EXPECT_EQ(Settings.ColorSpec, 6);
}

// The manual page's own lines are lines the parser takes without a word
// (its line for qwk.bbsid once drew "bad value"); the sample's are checked
// above.
TEST_F(ConfigurationTest, TheManualPagesLinesAreAllGood) {
  std::vector<std::string> lines;
  for (std::string line : platform::SplitTextLines(testsupport::ReadFile(std::string(SOURCE_DIR) + "/doc/vorek.cfg.5"))) {
    if (line.rfind(".B ", 0) != 0 || line.find('=') == std::string::npos) continue;
    line = line.substr(3);
    for (std::size_t at; (at = line.find("\\e")) != std::string::npos;) line.replace(at, 2, "\\");
    lines.push_back(line);
  }
  EXPECT_GT(lines.size(), 40u);
  for (const std::string& line : lines) EXPECT_EQ(ConfigurationLineProblem(line), std::nullopt) << line;
}

// The sample (installed as /etc/vorek/VOREK.CFG, read by every node without
// a file of its own) keeps its promise: every line it sets is the value
// used when the line is missing, so it overrides nothing, the host's node
// file's directories least of all.
TEST_F(ConfigurationTest, TheSampleSetsOnlyWhatIsSetWithoutIt) {
  for (bool dropFile : {true, false}) {
    SetUp();
    host::Drop.BbsPath = "/srv/bbs/";
    Settings.MessageDirectory = "/srv/bbs/msgs";  // as SFNODE.DAT gave them
    Settings.CommonDirectory = "/srv/bbs/common";
    const SettingsRecord before = Settings;
    const host::DropInfo drop = host::Drop;
    for (const std::string& line :
         platform::SplitTextLines(testsupport::ReadFile(std::string(SOURCE_DIR) + "/examples/VOREK.CFG")))
      ApplyConfigurationLine(line, dropFile);
    EXPECT_TRUE(Settings == before) << "drop file " << dropFile;
    EXPECT_EQ(host::Drop.BbsPath, drop.BbsPath);
    EXPECT_EQ(host::Drop.UserName, drop.UserName);
    EXPECT_EQ(host::Drop.SecurityLevel, drop.SecurityLevel);
    EXPECT_EQ(host::Drop.UserNumber, drop.UserNumber);
  }
}

// Values the manual bounds are named at start-up like any bad value.
TEST_F(ConfigurationTest, ValuesOutsideTheirBoundsAreNamed) {
  struct Case {
    std::string Line;
    bool Bad;
  };
  for (const Case& c : std::vector<Case>{{"showlast.msg=9", true},  {"showlast.msg=2", true},  {"showlast.msg=7", false},
                                         {"comport.1=fd:x", true},  {"comport.2=fd:", true},   {"comport.1=fd:3", false},
                                         {"comport.1=fd:3:raw", false}, {"comport.1=stdio", false},
                                         {"comport.3=/dev/ttyS0", false}, {"qwk.bbsid=", false},
                                         {"qwk.bbsid=TOO-LONG-ID", true}}) {
    EXPECT_EQ(ConfigurationLineProblem(c.Line).has_value(), c.Bad) << c.Line;
  }
}

}  // namespace
