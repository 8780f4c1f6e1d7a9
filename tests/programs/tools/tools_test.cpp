// GANDRIL and MIRLO run as a host's batch file runs them.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "support/demo_bbs.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using testsupport::ReadFile;
using testsupport::RunOptions;
using testsupport::TempDir;
using testsupport::WriteFile;

// Builds a 33-line drop file with CRLF endings; the baud is its fifth line, the security level its
// eleventh and the error-correction flag its 21st, and lines six and seven ("2" and "37") reappear
// in GANDRIL's batch line as port and minutes.
std::string DropFile(const std::string& baud, const std::string& security, const std::string& errorCorrection) {
  std::vector<std::string> lines = {"3",   "Jane Doe", "pw",    "Jane", baud,   "2",     "37",    "0",
                                    "C:\\SF\\", "TRUE", security, "0",   "0",    "0",     "100",   "3600",
                                    "",    "",         "TRUE",  "0",    errorCorrection, "1", "0", "1",
                                    "0",   "0",        "0",     "0",    "0",    "0",     "",      "Here",
                                    "0"};
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// GANDRIL's report is framed by 60 dashes; MIRLO's usage uses 59.
const std::string Rule(60, '-');

// The whole text GANDRIL writes to stderr when it is not given exactly one argument.
std::string GandrilUsage() {
  return "GANDRIL: Spitfire Sub BBS loader.\n" + Rule +
         "\nProgram Usage:\n    GANDRIL C:\\SF\\SFDOORS.DAT\n\n\nThis will create a file called {SUB}.BAT "
         "containing\nthe following information:\n\n  CALL SUBLOAD.BAT <user_baud> <comport> <minutes_left> "
         "[/E]\n\nThe /E parameter denotes Error Correction Modem, and is the\nparameter needed to pass to "
         "Spitfire.  Since program is writen\nfor use with SFDOORS.DAT, then that is all that is provided.\n" +
         Rule + "\n";
}

class Gandril : public ::testing::Test {
 protected:
  testsupport::RunResult Run(std::vector<std::string> arguments) {
    RunOptions options;
    options.Arguments = std::move(arguments);
    options.Directory = dir_.Path().string();
    return testsupport::RunProgram(GANDRIL_BIN, options);
  }
  TempDir dir_;
};

TEST_F(Gandril, UsageForAnyOtherNumberOfArguments) {
  // Zero and two arguments both give the usage on stderr, exit code 0 and an untouched directory.
  for (const auto& arguments : std::vector<std::vector<std::string>>{{}, {"a", "b"}}) {
    auto result = Run(arguments);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(result.Err, GandrilUsage());
    EXPECT_EQ(result.Out, "");
    EXPECT_TRUE(std::filesystem::is_empty(dir_.Path()));
  }
}

TEST_F(Gandril, WritesTheBatchFile) {
  struct Case {
    std::string Baud, ErrorCorrection, Batch;
  };
  // Only the exact text TRUE adds /E; lowercase true is treated like FALSE. The batch line is
  // written in lowercase, unlike the name in the usage text.
  for (const Case& c : std::initializer_list<Case>{
           {"38400", "TRUE", "call subload.bat 38400 2 37 /E\r\n"},
           {"38400", "true", "call subload.bat 38400 2 37\r\n"},
           {"0", "FALSE", "call subload.bat 0 2 37\r\n"},
       }) {
    WriteFile(dir_ / "SFDOORS.DAT", DropFile(c.Baud, "10", c.ErrorCorrection));
    // A longer stale file shows that the batch file is replaced rather than overwritten in place,
    // which would leave a tail behind.
    WriteFile(dir_ / "{SUB}.BAT", "old contents that are longer than the new line\r\n");
    auto result = Run({dir_ / "SFDOORS.DAT"});
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_EQ(ReadFile(dir_ / "{SUB}.BAT"), c.Batch);
    EXPECT_EQ(result.Out, "");
    // The report goes to stderr with the drop file path echoed as given, while stdout stays empty.
    EXPECT_EQ(result.Err, "GANDRIL: Spitfire Sub BBS loader.\n" + Rule + "\n \xFE Dropfile is " +
                              (dir_ / "SFDOORS.DAT") + "\n \xFE Jane Doe has 37 minutes left.\n \xFE Baud Rate is " +
                              c.Baud + " bps\n" + Rule + "\n");
  }
}

TEST_F(Gandril, ReportGoesToTheControllingTerminal) {
  WriteFile(dir_ / "SFDOORS.DAT", DropFile("2400", "10", "TRUE"));
  RunOptions options;
  options.Arguments = {dir_ / "SFDOORS.DAT"};
  options.Directory = dir_.Path().string();
  options.Environment = {{"LC_ALL", "C.UTF-8"}};
  // Run under a pseudo-terminal with a UTF-8 locale, the report reaches the terminal and shows the
  // marker in that locale's form; the batch file still gets /E because the flag is TRUE.
  auto result = testsupport::RunInPty(GANDRIL_BIN, options);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_NE(result.Tty.find(" \u25A0 Baud Rate is 2400 bps"), std::string::npos) << result.Tty;
  EXPECT_EQ(ReadFile(dir_ / "{SUB}.BAT"), "call subload.bat 2400 2 37 /E\r\n");
}

TEST_F(Gandril, BadDropFileEndsWithTheLoadersReport) {
  // A missing drop file gives exit code 1 and the loader's own message, and no batch file is
  // created.
  auto result = Run({dir_ / "NONE.DAT"});
  EXPECT_EQ(result.ExitCode, 1);
  EXPECT_NE(result.Err.find(" \xFE Unable to load BBS file \"" + (dir_ / "NONE.DAT") + "\"."), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "{SUB}.BAT"));
}

// MIRLO writes to stdout, exits 100 when the drop file's security level equals the argument, 0
// when it differs or the usage or a bad-parameter message is shown, and 1 when the drop file
// cannot be loaded.
TEST(Mirlo, UsageAndComparisons) {
  TempDir dir;
  WriteFile(dir / "SFDOORS.DAT", DropFile("0", "50", "FALSE"));
  WriteFile(dir / "HIGH.DAT", DropFile("0", "65535", "FALSE"));
  const std::string usage =
      "MIRLO: Spitfire Security Level <--> Error Level identifier.\n" + std::string(59, '-') +
      "\nProgram Usage:\n    MIRLO C:\\SF\\SFDOORS.DAT <security>\n\nIf the security level contained in "
      "SFDOORS.DAT is equal to\nthe security level on the command line, then an exit code\nof 100 is generated.  "
      "Else, an exit code of 0 is generated.\n";
  auto report = [](int user, int trap, int code) {
    return "User Security Level= " + std::to_string(user) + "\nTrap Security Level= " + std::to_string(trap) +
           "\n\nExitcode=" + std::to_string(code) + "\n";
  };
  struct Case {
    std::vector<std::string> Arguments;
    int Code;
    std::string Out;
  };
  // Any first argument of /?, ? or -? shows the usage, even with a second argument. "050", "$32"
  // and " 50" are all expected to read as 50, while "50a", an empty string and a missing argument
  // are bad parameters. "-1" against HIGH.DAT reads as 65535 through the same 16-bit truncation
  // that turns 65586 into 50.
  for (const Case& c : std::initializer_list<Case>{
           {{}, 0, usage},
           {{"/?"}, 0, usage},
           {{"?"}, 0, usage},
           {{"-?", "50"}, 0, usage},
           {{dir / "SFDOORS.DAT", "50"}, 100, report(50, 50, 100)},
           {{dir / "SFDOORS.DAT", "050"}, 100, report(50, 50, 100)},
           {{dir / "SFDOORS.DAT", "$32"}, 100, report(50, 50, 100)},
           {{dir / "SFDOORS.DAT", " 50"}, 100, report(50, 50, 100)},
           {{dir / "SFDOORS.DAT", "51"}, 0, report(50, 51, 0)},
           {{dir / "SFDOORS.DAT", "65586"}, 100, report(50, 50, 100)},  // low 16 bits
           {{dir / "HIGH.DAT", "-1"}, 100, report(65535, 65535, 100)},
           {{dir / "SFDOORS.DAT", "50a"}, 0, "\a\a\a Bad parameter.\n"},
           {{dir / "SFDOORS.DAT", ""}, 0, "\a\a\a Bad parameter.\n"},
           {{dir / "SFDOORS.DAT"}, 0, "\a\a\a Bad parameter.\n"},
           {{dir / "MISSING.DAT", "50"}, 1, " \xFE Unable to load BBS file \"" + (dir / "MISSING.DAT") + "\".\n"},
       }) {
    RunOptions options;
    options.Arguments = c.Arguments;
    auto result = testsupport::RunProgram(MIRLO_BIN, options);
    // The last argument is shown to tell the failing case apart.
    EXPECT_EQ(result.ExitCode, c.Code) << (c.Arguments.empty() ? "" : c.Arguments.back());
    EXPECT_EQ(result.Out, c.Out);
  }
}

}  // namespace

namespace {

// Usage for people: "--help" and "-h" print it and exit 0, "--version" the
// release; anything else in the first place is still a drop file.
TEST(UsageForPeople, HelpAndVersion) {
  struct Case {
    const char* Program;
    const char* Begins;
  };
  for (const Case& c : std::initializer_list<Case>{{VOREK_BIN, "Usage: vorek <drop file>"},
                                                  {GANDRIL_BIN, "Usage: gandril <drop file>"},
                                                  {MIRLO_BIN, "Usage: mirlo <drop file> <security level>"}}) {
    TempDir dir;
    // Both spellings must print the same usage and exit 0.
    for (const char* word : {"--help", "-h"}) {
      RunOptions options;
      options.Arguments = {word};
      options.Directory = dir.Path().string();
      auto result = testsupport::RunProgram(c.Program, options);
      EXPECT_EQ(result.ExitCode, 0) << c.Program << " " << word;
      // rfind at position 0 tests that stdout starts with the expected usage line.
      EXPECT_EQ(result.Out.rfind(c.Begins, 0), 0u) << result.Out;
    }
    RunOptions options;
    options.Arguments = {"--version"};
    options.Directory = dir.Path().string();
    auto result = testsupport::RunProgram(c.Program, options);
    EXPECT_EQ(result.ExitCode, 0);
    EXPECT_NE(result.Out.find("0.45c"), std::string::npos) << result.Out;
    // Neither help nor version may create any file in the working directory.
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));  // no file touched
  }
  TempDir dir;
  RunOptions options;
  options.Arguments = {"-x"};
  options.Directory = dir.Path().string();
  // An unknown option on VOREK exits 1 and writes the error followed by the usage to stderr, again
  // touching no file.
  auto result = testsupport::RunProgram(VOREK_BIN, options);
  EXPECT_EQ(result.ExitCode, 1);
  // A host never gives an option: it is a person's, and he gets the usage.
  EXPECT_NE(result.Err.find("vorek: unknown option -x\nUsage: vorek"), std::string::npos) << result.Err;
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
}

}  // namespace

namespace {

// Every help file of the demo starts with its title in the high colour: a
// code byte, then the title's own first letter (an escape that swallowed
// that letter would leave a control character there).
TEST(DemoBoard, HelpFilesStartWithTheirTitles) {
  testsupport::DemoBbs bbs;
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(bbs.Root() + "work")) {
    if (entry.path().extension() != ".HLP") continue;
    ++files;
    std::string text = testsupport::ReadFile(entry.path().string());
    ASSERT_GE(text.size(), 2u) << entry.path();
    // The first byte must be exactly 0x01 and the second a letter; the cast to unsigned char keeps
    // isalpha defined for bytes above 127.
    EXPECT_EQ(text[0], '\x01') << entry.path();
    EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(text[1]))) << entry.path() << ": " << text.substr(0, 20);
  }
  // At least eight help files must be found, so an empty or wrong directory cannot pass.
  EXPECT_GE(files, 8);
}

}  // namespace
