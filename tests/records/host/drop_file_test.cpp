#include "host/drop_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace {

using namespace host;

// The 33 lines a Spitfire host writes, in order.
std::vector<std::string> HostLines() {
  // Zero-based: index 4 is the baud rate, 8 the BBS path, 10 the security level, 21 the last
  // conference, 23 the node number and 31 the city.
  return {"7",          "jOHN   smith", "secret",  "john",  "38400", "2",   "45",  "0",     "C:\\SF\\",
          "TRUE",       "100",          "0",       "0",     "10",    "3600", "1800", "",     "",
          "FALSE",      "57600",        "TRUE",    "3",     "0",     "1",   "0",   "0",     "0",
          "0",          "0",            "0",       "PHONE", "Springfield, IL", "0"};
}

// Every line, the last included, ends in CRLF.
std::string Join(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

TEST(ParseDropFile, ReadsEveryFieldInFileOrder) {
  DropInfo info;
  int bad = 0;
  ASSERT_TRUE(ParseDropFile(Join(HostLines()), info, bad));
  EXPECT_EQ(info.UserNumber, 7);
  EXPECT_EQ(info.UserName, "jOHN   smith");  // normalised by VOREK, not by the reader
  EXPECT_EQ(info.Field3, "secret");
  EXPECT_EQ(info.BaudRate, 38400);
  EXPECT_EQ(info.ComPort, 2);
  EXPECT_EQ(info.MinutesLeft, 45);
  EXPECT_EQ(info.BbsPath, "C:\\SF\\");
  EXPECT_EQ(info.AnsiFlag, "TRUE");
  EXPECT_EQ(info.SecurityLevel, 100);
  EXPECT_EQ(info.ExtraMinutes, 10);
  EXPECT_EQ(info.SessionStart, 3600);
  EXPECT_EQ(info.SecondsAllowed, 1800);
  EXPECT_EQ(info.CallerRateFlag, "FALSE");
  EXPECT_EQ(info.LockedRate, 57600);
  EXPECT_EQ(info.ErrorCorrection, "TRUE");
  EXPECT_EQ(info.LastConference, 3);
  EXPECT_EQ(info.NodeNumber, 1);
  EXPECT_EQ(info.Field31, "PHONE");
  EXPECT_EQ(info.City, "Springfield, IL");
  EXPECT_EQ(info.ExtraLine, "NONE");
  EXPECT_TRUE(info.LaterLines.empty());
}

// Leading blanks and tabs are skipped and the first token is read, so trailing words are ignored.
// A + sign or leading zeros are accepted, and $ reads hex, so $9600 is 9*4096+6*256 = 38400.
// Letters glued to the digits fail the whole file, with bad set to 5.
TEST(ParseDropFile, NumberTokens) {
  struct Case {
    const char* Line5;
    bool Ok;
    std::int32_t Rate;
  };
  for (const Case& c : std::initializer_list<Case>{{"38400", true, 38400},
                                                   {"  38400  ", true, 38400},
                                                   {"\t38400 bps and more", true, 38400},
                                                   {"+38400", true, 38400},
                                                   {"0038400", true, 38400},
                                                   {"$9600", true, 0x9600},
                                                   {"-1", true, -1},
                                                   {"38400bps", false, 0},
                                                   {"abc", false, 0}}) {
    auto lines = HostLines();
    lines[4] = c.Line5;
    DropInfo info;
    int bad = 0;
    EXPECT_EQ(ParseDropFile(Join(lines), info, bad), c.Ok) << c.Line5;
    if (c.Ok)
      EXPECT_EQ(info.BaudRate, c.Rate) << c.Line5;
    else
      EXPECT_EQ(bad, 5) << c.Line5;
  }
}

// Word fields keep the value modulo 65536: -1 becomes 65535 and 65537 becomes 1.
TEST(ParseDropFile, WordsKeepTheLow16Bits) {
  auto lines = HostLines();
  lines[10] = "-1";     // SecurityLevel
  lines[0] = "65537";   // UserNumber
  DropInfo info;
  int bad = 0;
  ASSERT_TRUE(ParseDropFile(Join(lines), info, bad));
  EXPECT_EQ(info.SecurityLevel, 65535);
  EXPECT_EQ(info.UserNumber, 1);
}

TEST(ParseDropFile, EmptyNumberLineTakesTheNextLine) {
  auto lines = HostLines();
  lines[21] = "";  // LastConference left empty by the host
  for (int n = 23; n <= 31; ++n) lines[n - 1] = std::to_string(n);
  DropInfo info;
  int bad = 0;
  ASSERT_TRUE(ParseDropFile(Join(lines), info, bad));
  // Every later field shifts by one line.
  EXPECT_EQ(info.LastConference, 23);
  EXPECT_EQ(info.NodeNumber, 25);
  EXPECT_EQ(info.Field30, 31);
  EXPECT_EQ(info.Field31, "Springfield, IL");
  EXPECT_EQ(info.City, "0");
  EXPECT_EQ(info.Field33, 0);
  EXPECT_EQ(info.ExtraLine, "NONE");
}

// Missing lines read as 0 or empty, and a Ctrl-Z (0x1A) ends the data even in mid-line. So the
// second file's name is "Jane", and the 99 after it is never reached.
TEST(ParseDropFile, ShortFilesAndCtrlZReadAsZeroAndEmpty) {
  DropInfo info;
  int bad = 0;
  ASSERT_TRUE(ParseDropFile("12\r\nJane Doe\r\n", info, bad));
  EXPECT_EQ(info.UserNumber, 12);
  EXPECT_EQ(info.UserName, "Jane Doe");
  EXPECT_EQ(info.BaudRate, 0);
  EXPECT_EQ(info.City, "");
  EXPECT_EQ(info.ExtraLine, "NONE");

  ASSERT_TRUE(ParseDropFile("12\r\nJane\x1A" "Doe\r\n99\r\n", info, bad));
  EXPECT_EQ(info.UserName, "Jane");
  EXPECT_EQ(info.Field3, "");
  EXPECT_EQ(info.BaudRate, 0);

  // A file with nothing in it is no caller's: line 1 is missing.
  for (const char* empty : {"", "\r\n\r\n", "  \t\r\n", "\x1A" "12\r\n"}) {
    // bad is reset so that each failing parse must set it to 1 itself.
    bad = 0;
    EXPECT_FALSE(ParseDropFile(empty, info, bad)) << testing::PrintToString(empty);
    EXPECT_EQ(bad, 1);
  }
}

// The first 33 lines' text fields keep 255 bytes; the excess does not spill into the next field.
TEST(ParseDropFile, LongTextLinesAreCut) {
  auto lines = HostLines();
  lines[1] = std::string(300, 'n');
  DropInfo info;
  int bad = 0;
  ASSERT_TRUE(ParseDropFile(Join(lines), info, bad));
  EXPECT_EQ(info.UserName.size(), 255u);
  EXPECT_EQ(info.Field3, "secret");
}

TEST(FormatDropFile, LineCountsAndKeptLines) {
  struct Case {
    std::vector<std::string> Extra;  // lines after line 33
    std::vector<std::string> Written;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{}, {}},
           {{"NONE"}, {}},  // a 34th line reading NONE is not written back
           {{""}, {""}},    // an empty 34th line is
           {{"EXTRA"}, {"EXTRA"}},
           // A later host format: every line after 33 comes back unchanged.
           {{"FALSE", "TRUE", "5", "$3F8", "12/31/99", ""}, {"FALSE", "TRUE", "5", "$3F8", "12/31/99", ""}},
           {{"NONE", "x"}, {"NONE", "x"}},
       }) {
    auto lines = HostLines();
    lines.insert(lines.end(), c.Extra.begin(), c.Extra.end());
    DropInfo info;
    int bad = 0;
    ASSERT_TRUE(ParseDropFile(Join(lines), info, bad));
    auto expected = HostLines();
    expected.insert(expected.end(), c.Written.begin(), c.Written.end());
    EXPECT_EQ(FormatDropFile(info), Join(expected));
  }
}

// The written text comes from the parsed values, not the original lines: " +0038400 extra" is
// written as 38400 and $FFFF as 65535.
TEST(FormatDropFile, NumbersLoseLeadingZerosBlanksAndSigns) {
  auto lines = HostLines();
  lines[4] = " +0038400 extra";
  lines[10] = "$FFFF";
  DropInfo info;
  int bad = 0;
  ASSERT_TRUE(ParseDropFile(Join(lines), info, bad));
  std::string written = FormatDropFile(info);
  auto expected = HostLines();
  expected[4] = "38400";
  expected[10] = "65535";
  EXPECT_EQ(written, Join(expected));
}

// LoadDropFile returns nothing on success and the message otherwise. The bracketed number is the
// 1-based line, so editing lines[5] gives [6].
TEST(LoadDropFile, ExactMessages) {
  testsupport::TempDir dir;
  DropInfo info;
  auto missing = LoadDropFile(dir / "SFDOORS.DAT", info);
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, " \xFE Unable to load BBS file \"" + (dir / "SFDOORS.DAT") + "\".");

  auto lines = HostLines();
  lines[5] = "abc";
  testsupport::WriteFile(dir / "SFDOORS.DAT", Join(lines));
  auto malformed = LoadDropFile(dir / "SFDOORS.DAT", info);
  ASSERT_TRUE(malformed);
  EXPECT_EQ(*malformed, " \xFE Problem with format of line [6] of BBS file \"" + (dir / "SFDOORS.DAT") + "\".");

  // A NUL inside the BBS path would cut it short where it is opened.
  lines = HostLines();
  // The explicit length 12 keeps the NUL and the text after it inside the string.
  lines[8] = std::string("C:\\SF\0\\ETC\\", 12);
  testsupport::WriteFile(dir / "SFDOORS.DAT", Join(lines));
  auto withNul = LoadDropFile(dir / "SFDOORS.DAT", info);
  ASSERT_TRUE(withNul);
  EXPECT_EQ(*withNul, " \xFE Problem with format of line [9] of BBS file \"" + (dir / "SFDOORS.DAT") + "\".");
}

// Lines a later host format adds come back whole, however long.
TEST(FormatDropFile, LaterLinesAreNeverCut) {
  // The 34th line NONE is written back here because a line follows it; the 255-byte cut does not
  // touch the 1000-byte 35th line.
  auto lines = HostLines();
  lines.push_back("NONE");
  lines.push_back(std::string(1000, 'x'));
  DropInfo info;
  int bad = 0;
  ASSERT_TRUE(ParseDropFile(Join(lines), info, bad));
  EXPECT_EQ(FormatDropFile(info), Join(lines));
}

// The rewrite goes through a new file: a reader holding the old one keeps
// it whole, nothing is left beside it, and its permissions stay.
TEST(WriteDropFile, ReplacesTheFileWhole) {
  testsupport::TempDir dir;
  std::string path = dir / "SFDOORS.DAT";
  testsupport::WriteFile(path, Join(HostLines()));
  ::chmod(path.c_str(), 0640);
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  DropInfo info;
  int bad = 0;
  ASSERT_TRUE(ParseDropFile(Join(HostLines()), info, bad));
  info.LastConference = 9;
  ASSERT_EQ(WriteDropFile(path, info), 0);
  struct stat after;
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // A new inode shows the file was replaced rather than rewritten in place.
  EXPECT_NE(before.st_ino, after.st_ino);
  // The old file's 0640 mode is carried over to the new one.
  EXPECT_EQ(after.st_mode & 0777, 0640u);
  EXPECT_EQ(testsupport::ReadFile(path), FormatDropFile(info));
  // One entry in the directory: the new file took the old one's name and no temporary file
  // remains.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()), 1);
}

}  // namespace
