#include "platform/dos_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "support/temp_dir.h"

namespace {

using namespace platform;
using testsupport::TempDir;
namespace fs = std::filesystem;

std::span<const std::byte> AsBytes(std::string_view text) { return std::as_bytes(std::span(text.data(), text.size())); }

TEST(ResolvePath, MatchesExistingComponentsWithoutRegardToCase) {
  TempDir dir;
  fs::create_directories(dir.Path() / "srv" / "bbs" / "message");
  testsupport::WriteFile(dir / "srv/bbs/message/SFMSG01.PTR", "");
  std::string root = dir.Path().string();

  EXPECT_EQ(ResolvePath(root + "/SRV/BBS/MESSAGE"), root + "/srv/bbs/message");
  EXPECT_EQ(ResolvePath(root + "\\Srv\\bbs\\MESSAGE\\sfmsg01.ptr"), root + "/srv/bbs/message/SFMSG01.PTR");
  // A file still to be created keeps the name as written, under the matched directory.
  EXPECT_EQ(ResolvePath(root + "/SRV/BBS/New.Dat"), root + "/srv/bbs/New.Dat");
  // Below a missing directory nothing more is matched.
  EXPECT_EQ(ResolvePath(root + "/SRV/NOPE/MESSAGE"), root + "/srv/NOPE/MESSAGE");
}

TEST(ResolvePath, ExactMatchWins) {
  TempDir dir;
  fs::create_directories(dir.Path() / "Data");
  fs::create_directories(dir.Path() / "data");
  fs::create_directories(dir.Path() / "DATA");
  std::string root = dir.Path().string();
  EXPECT_EQ(ResolvePath(root + "/data"), root + "/data");
  EXPECT_EQ(ResolvePath(root + "/Data"), root + "/Data");
  // Without an exact match the first name in byte order is taken.
  EXPECT_EQ(ResolvePath(root + "/dATA"), root + "/DATA");
}

// A component with more after it names a directory: a regular file whose
// name matches exactly must not hide the directory spelt in another case.
TEST(ResolvePath, InnerComponentsMatchDirectoriesOnly) {
  TempDir dir;
  fs::create_directories(dir.Path() / "msgs");
  testsupport::WriteFile(dir / "MSGS", "a file");
  std::string root = dir.Path().string();
  EXPECT_EQ(ResolvePath(root + "/MSGS/SFMSG01.PTR"), root + "/msgs/SFMSG01.PTR");
  EXPECT_EQ(ResolvePath(root + "/MSGS"), root + "/MSGS");  // the last component may be a file
}

// A NUL would cut the path where the system reads it: such a path names
// nothing, and no file is made under the prefix before the NUL.
TEST(ResolvePath, PathsWithNulNameNothing) {
  TempDir dir;
  std::string path = dir / "TEST.FIL";
  std::string withNul = path + std::string("\0/../x", 6);
  EXPECT_EQ(ResolvePath(withNul), "");
  FileHandle handle;
  EXPECT_EQ(CreateFile(withNul, handle), DosPathNotFound);
  EXPECT_EQ(CreateProbeFile(withNul, handle), DosPathNotFound);
  EXPECT_EQ(ReplaceWholeFile(withNul, "x"), DosPathNotFound);
  EXPECT_EQ(AppendToFile(withNul, "x", true), DosPathNotFound);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(PathExists(withNul));
}

// Lookups in a tree whose names differ in case remember what a directory
// holds, but never miss a file another process created since, nor return one
// that was deleted.
TEST(ResolvePath, RememberedDirectoriesFollowChanges) {
  TempDir dir;
  fs::create_directories(dir.Path() / "message");
  // Old enough that the listing is trusted from the first lookup on.
  std::string root = dir.Path().string();
  testsupport::WriteFile(dir / "message/sfmsg01.ptr", "");
  struct timespec old[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
  ::utimensat(AT_FDCWD, (root + "/message").c_str(), old, 0);
  EXPECT_EQ(ResolvePath(root + "/MESSAGE/SFMSG01.PTR"), root + "/message/sfmsg01.ptr");
  EXPECT_EQ(ResolvePath(root + "/MESSAGE/SFMSG02.PTR"), root + "/message/SFMSG02.PTR");  // not there yet
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FILE* f = std::fopen((root + "/message/sfmsg02.ptr").c_str(), "w");
    if (f != nullptr) std::fclose(f);
    _exit(0);
  }
  waitpid(child, nullptr, 0);
  EXPECT_EQ(ResolvePath(root + "/MESSAGE/SFMSG02.PTR"), root + "/message/sfmsg02.ptr");
  fs::remove(dir.Path() / "message/sfmsg01.ptr");
  EXPECT_EQ(ResolvePath(root + "/MESSAGE/SFMSG01.PTR"), root + "/message/SFMSG01.PTR");
  FileHandle handle;
  EXPECT_EQ(OpenFile(root + "/MESSAGE/SFMSG01.PTR", OpenMode::ReadOnly, handle), DosFileNotFound);
  EXPECT_EQ(OpenFile(root + "/MESSAGE/SFMSG02.PTR", OpenMode::ReadOnly, handle), DosOk);
  CloseFile(handle);

  // Renamed by someone else to yet another spelling: found again, by every
  // kind of lookup, and never the old name.
  fs::rename(dir.Path() / "message/sfmsg02.ptr", dir.Path() / "message/SfMsg02.ptr");
  testsupport::WriteFile(dir / "message/SfMsg02.ptr", std::string(512, 'x'));
  std::uint32_t count = 0;
  EXPECT_EQ(CountRecords(root + "/MESSAGE/SFMSG02.PTR", 256, count), DosOk);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(OpenFile(root + "/MESSAGE/SFMSG02.PTR", OpenMode::ReadOnly, handle), DosOk);
  CloseFile(handle);
  EXPECT_EQ(ResolvePath(root + "/MESSAGE/SFMSG02.PTR"), root + "/message/SfMsg02.ptr");
  // Deleted by us or by another node: gone for every lookup.
  EXPECT_EQ(DeleteFile(root + "/MESSAGE/SFMSG02.PTR"), DosOk);
  EXPECT_EQ(CountRecords(root + "/MESSAGE/SFMSG02.PTR", 256, count), DosFileNotFound);
  EXPECT_EQ(OpenFile(root + "/MESSAGE/SFMSG02.PTR", OpenMode::ReadOnly, handle), DosFileNotFound);
  testsupport::WriteFile(dir / "message/sfmsg03.ptr", "");
  EXPECT_EQ(OpenFile(root + "/MESSAGE/SFMSG03.PTR", OpenMode::ReadOnly, handle), DosOk);
  CloseFile(handle);
  fs::remove(dir.Path() / "message/sfmsg03.ptr");
  EXPECT_EQ(OpenFile(root + "/MESSAGE/SFMSG03.PTR", OpenMode::ReadOnly, handle), DosFileNotFound);
  EXPECT_EQ(CountRecords(root + "/MESSAGE/SFMSG03.PTR", 256, count), DosFileNotFound);
  // The directory itself renamed to another spelling after it was matched:
  // found again under its new name, for opens and for every other lookup.
  testsupport::WriteFile(dir / "message/sfmsg04.ptr", std::string(256, 'x'));
  EXPECT_EQ(OpenFile(root + "/MESSAGE/SFMSG04.PTR", OpenMode::ReadOnly, handle), DosOk);
  CloseFile(handle);
  fs::rename(dir.Path() / "message", dir.Path() / "MeSsAgE");
  EXPECT_EQ(OpenFile(root + "/MESSAGE/SFMSG04.PTR", OpenMode::ReadOnly, handle), DosOk);
  CloseFile(handle);
  EXPECT_EQ(ResolvePath(root + "/MESSAGE/SFMSG04.PTR"), root + "/MeSsAgE/sfmsg04.ptr");
  EXPECT_EQ(CountRecords(root + "/message/SFMSG04.PTR", 256, count), DosOk);
  EXPECT_EQ(count, 1u);
}

TEST(ResolvePath, DriveLettersMapThroughTheEnvironment) {
  TempDir dir;
  fs::create_directories(dir.Path() / "sf" / "work");
  ::setenv("VOREK_DRIVE_Q", dir.Path().c_str(), 1);
  EXPECT_EQ(ResolvePath("Q:\\SF\\WORK"), (dir.Path() / "sf/work").string());
  EXPECT_EQ(ResolvePath("q:/sf/work/"), (dir.Path() / "sf/work/").string());
  ::unsetenv("VOREK_DRIVE_Q");
  // Unset, a drive is the root directory.
  ::unsetenv("VOREK_DRIVE_R");
  EXPECT_EQ(ResolvePath("R:\\TMP"), "/tmp");
}

TEST(DosErrors, MappedFromErrno) {
  TempDir dir;
  std::string root = dir.Path().string();
  FileHandle handle;
  EXPECT_EQ(OpenFile(root + "/missing.dat", OpenMode::ReadOnly, handle), DosFileNotFound);
  EXPECT_EQ(OpenFile(root + "/nodir/missing.dat", OpenMode::ReadOnly, handle), DosPathNotFound);
  EXPECT_EQ(CreateFile(root + "/nodir/new.dat", handle), DosPathNotFound);
  EXPECT_EQ(OpenFile(root, OpenMode::ReadOnly, handle), DosAccessDenied);  // a directory
  EXPECT_EQ(DeleteFile(root), DosAccessDenied);
  EXPECT_EQ(DeleteFile(root + "/missing.dat"), DosFileNotFound);

  struct Case {
    int Errno;
    FileOp Op;
    DosError Dos;
  };
  for (const Case& c : std::initializer_list<Case>{{EACCES, FileOp::Open, 5},
                                                   {EPERM, FileOp::Open, 5},
                                                   {EROFS, FileOp::Write, 5},
                                                   {EISDIR, FileOp::Open, 5},
                                                   {ENOSPC, FileOp::Write, 101},
                                                   {EIO, FileOp::Write, 101},
                                                   {EIO, FileOp::Read, 100},
                                                   {ENOTDIR, FileOp::Open, 3},
                                                   {EMFILE, FileOp::Open, 4}})
    EXPECT_EQ(DosErrorFromErrno(c.Errno, c.Op), c.Dos) << c.Errno;
}

TEST(RecordFiles, ReadWriteAndCountByRecordNumber) {
  TempDir dir;
  std::string path = dir / "REC.DAT";
  testsupport::WriteFile(path, "AAAABBBBCC");
  std::uint32_t count = 0;
  EXPECT_EQ(CountRecords(path, 4, count), DosOk);
  EXPECT_EQ(count, 2u);  // the partial third record does not count

  std::array<std::byte, 4> record{};
  EXPECT_EQ(ReadRecord(path, 4, 1, record), DosOk);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record.data()), 4), "BBBB");
  EXPECT_EQ(ReadRecord(path, 4, 2, record), DosReadError);  // short
  EXPECT_EQ(ReadRecord(path, 4, 9, record), DosReadError);  // past the end

  EXPECT_EQ(WriteRecord(path, 4, 2, AsBytes("CCCC")), DosOk);
  EXPECT_EQ(WriteRecord(path, 4, 3, AsBytes("DDDD")), DosOk);  // appends
  EXPECT_EQ(testsupport::ReadFile(path), "AAAABBBBCCCCDDDD");
  EXPECT_EQ(WriteRecord(dir / "none.dat", 4, 0, AsBytes("XXXX")), DosFileNotFound);
  EXPECT_EQ(CountRecords(dir / "none.dat", 4, count), DosFileNotFound);
}

TEST(TextFiles, LineEndsAndCtrlZ) {
  struct Case {
    std::string Bytes;
    std::vector<std::string> Lines;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"a\r\nb\r\n", {"a", "b"}},
           {"a\r\nb", {"a", "b"}},
           {"a\nb\n", {"a", "b"}},
           {"a\r\n\r\nb", {"a", "", "b"}},
           {"a\r\nb\x1A" "c\r\n", {"a", "b"}},
           {"\x1A", {}},
           {"", {}},
       })
    EXPECT_EQ(SplitTextLines(c.Bytes), c.Lines);

  TempDir dir;
  EXPECT_EQ(WriteTextFile(dir / "T.TXT", {"one", "", "three"}), DosOk);
  EXPECT_EQ(testsupport::ReadFile(dir / "T.TXT"), "one\r\n\r\nthree\r\n");
  std::vector<std::string> lines;
  EXPECT_EQ(ReadTextFile(dir / "t.txt", lines), DosOk);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "", "three"}));
  EXPECT_EQ(AppendToFile(dir / "T.TXT", "four\r\n", false), DosOk);
  EXPECT_EQ(AppendToFile(dir / "NEW.TXT", "x", false), DosFileNotFound);
  EXPECT_EQ(AppendToFile(dir / "NEW.TXT", "x", true), DosOk);
  EXPECT_EQ(testsupport::ReadFile(dir / "NEW.TXT"), "x");
}

TEST(PathExists, DirectoriesCount) {
  TempDir dir;
  EXPECT_TRUE(PathExists(dir.Path().string()));
  EXPECT_TRUE(PathExists(dir.Path().string() + "/"));
  EXPECT_FALSE(PathExists(dir / "nothing"));
  EXPECT_FALSE(PathExists(""));
}

}  // namespace

namespace {

// Things that are not files where a file of the host's belongs: a FIFO
// must neither hang the open nor pass for a file, nor a directory.
TEST(OpenFile, OnlyRegularFilesAndNeverBlocking) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "SFMSG01.PTR").c_str(), 0666), 0);
  fs::create_directory(dir / "SFMSG01.IDX");
  for (const char* name : {"SFMSG01.PTR", "SFMSG01.IDX"}) {
    for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::WriteOnly, OpenMode::ReadWrite}) {
      FileHandle handle;
      EXPECT_EQ(OpenFile(dir / name, mode, handle), DosAccessDenied) << name;
      EXPECT_FALSE(handle.IsOpen());
    }
    std::string bytes;
    EXPECT_EQ(ReadWholeFile(dir / name, bytes), DosAccessDenied) << name;
    FileHandle created;
    EXPECT_NE(CreateFile(dir / name, created), DosOk) << name;
  }
  // The pass that spares the type check still cannot hang on a FIFO.
  FileHandle reading;
  EXPECT_EQ(OpenForReading(dir / "SFMSG01.PTR", reading), DosOk);
  std::byte block[16];
  std::size_t got = 1;
  ReadSomeAt(reading, 0, block, got);
  EXPECT_EQ(got, 0u);
}

// A moved file never replaces one that is there; stale temporaries of ours
// go, anybody else's hidden files and fresh ones of ours stay.
TEST(WholeFiles, MoveWithoutReplacingAndStaleTemporaries) {
  TempDir dir;
  testsupport::WriteFile(dir / "A", "a");
  testsupport::WriteFile(dir / "B", "b");
  EXPECT_EQ(MoveFileNoReplace(dir / "A", dir / "B"), DosFileExists);
  EXPECT_EQ(testsupport::ReadFile(dir / "B"), "b");
  EXPECT_EQ(MoveFileNoReplace(dir / "A", dir / "C"), DosOk);
  EXPECT_EQ(testsupport::ReadFile(dir / "C"), "a");
  EXPECT_FALSE(fs::exists(dir / "A"));

  struct Case {
    const char* Name;
    bool Old;
    bool Removed;
  };
  const Case cases[] = {
      {".SFDOORS.DAT.vorek-tmp-abc123", true, true},
      {".SFDOORS.DAT.vorek-tmp-abc124", false, false},  // a replace under way now
      {".SFDOORS.DAT.abc123", true, false},              // not named as ours
      {".profile", true, false},
      {"SFDOORS.DAT", true, false},
  };
  for (const Case& c : cases) {
    testsupport::WriteFile(dir / c.Name, "x");
    if (c.Old) {
      struct timespec times[2] = {{std::time(nullptr) - 7200, 0}, {std::time(nullptr) - 7200, 0}};
      ::utimensat(AT_FDCWD, (dir / c.Name).c_str(), times, 0);
    }
  }
  EXPECT_EQ(RemoveStaleTemporaries(dir.Path().string(), 3600), 1);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.Name), !c.Removed) << c.Name;
  // What a replace leaves behind is named so.
  ASSERT_EQ(ReplaceWholeFile(dir / "D", "d"), DosOk);
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    EXPECT_EQ(entry.path().filename().string().find(".D."), std::string::npos);
}

}  // namespace
