// ZIP archives: what is written reads back; what comes from outside is held
// to plain names and to the limits.
#include "platform/zip_archive.h"

#include <gtest/gtest.h>

#include "support/qwk_reader.h"
#include "support/temp_dir.h"

namespace {

// Writes two members from files on disk, then reads the archive back with default limits.
TEST(ZipArchive, WrittenFilesReadBack) {
  testsupport::TempDir dir;
  std::string binary;
  // Since 7 is odd, i*7 taken as a byte runs through all 256 values before it repeats, so every
  // byte value is stored.
  for (int i = 0; i < 5000; ++i) binary += static_cast<char>(i * 7);
  testsupport::WriteFile(dir / "MESSAGES.DAT", binary);
  testsupport::WriteFile(dir / "CONTROL.DAT", "line\r\n");
  std::string failure;
  // Each pair gives the name stored in the archive and the file whose bytes go in under it.
  ASSERT_TRUE(platform::WriteZipArchive(dir / "T.QWK",
                                        {{"MESSAGES.DAT", dir / "MESSAGES.DAT"},
                                         {"CONTROL.DAT", dir / "CONTROL.DAT"}},
                                        failure))
      << failure;
  std::vector<platform::ZipMember> members;
  ASSERT_TRUE(platform::ReadZipArchive(dir / "T.QWK", {}, members, failure)) << failure;
  // The members come back in the order they were written.
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].Name, "MESSAGES.DAT");
  EXPECT_EQ(members[0].Bytes, binary);
  EXPECT_EQ(members[1].Bytes, "line\r\n");
}

TEST(ZipArchive, OutsideArchivesAreHeldToNamesAndLimits) {
  testsupport::TempDir dir;
  struct Case {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Members;
    std::string Failure;  // "" when it is read
  };
  // Zeros compress very well, so the packed file stays small while the unpacked size goes far past
  // the 1 MiB limit.
  const std::string bomb(3u << 20, '\0');  // 3 MB of zeros: a few kilobytes packed
  // A case with an empty Failure must read; any other case must fail with exactly that message.
  for (const Case& c : std::vector<Case>{
           {"plain", {{"BOARD.MSG", "x"}}, ""},
           {"a path up", {{"../BOARD.MSG", "x"}}, "the archive holds a file with a path or a name that is not allowed"},
           {"a directory", {{"sub/BOARD.MSG", "x"}}, "the archive holds a file with a path or a name that is not allowed"},
           {"a DOS path", {{"C:\\BOARD.MSG", "x"}}, "the archive holds a file with a path or a name that is not allowed"},
           {"hidden", {{".profile", "x"}}, "the archive holds a file with a path or a name that is not allowed"},
           {"past the limit", {{"BOARD.MSG", bomb}}, "the archive expands past 1048576 bytes"},
           {"past the limit in all", {{"A", std::string(600000, 'a')}, {"B", std::string(600000, 'b')}},
            "the archive expands past 1048576 bytes"},
       }) {
    // ZipOf builds the archive from in-memory names and contents and returns its path, which R.REP
    // reuses for every case.
    std::string path = testsupport::ZipOf(dir / "R.REP", c.Members);
    std::vector<platform::ZipMember> members;
    std::string failure;
    platform::ZipLimits limits;
    // 1u << 20 is 1048576, the figure in the expected message.
    limits.MaxTotalBytes = 1u << 20;
    bool read = platform::ReadZipArchive(path, limits, members, failure);
    EXPECT_EQ(read, c.Failure.empty()) << c.Name;
    EXPECT_EQ(failure, c.Failure) << c.Name;
    // A refused archive must leave no members behind, not even the ones before the bad entry.
    if (!read) {
      EXPECT_TRUE(members.empty()) << c.Name;
    }
  }
  // The file starts with the ZIP local-header signature and has nothing valid after it.
  testsupport::WriteFile(dir / "NOTZIP.REP", "PK\x03\x04 but nothing more");
  std::vector<platform::ZipMember> members;
  std::string failure;
  EXPECT_FALSE(platform::ReadZipArchive(dir / "NOTZIP.REP", {}, members, failure));
  // rfind with position 0 checks for a prefix; the message may add detail after it.
  EXPECT_EQ(failure.rfind("not a readable ZIP archive", 0), 0u) << failure;
}

}  // namespace
