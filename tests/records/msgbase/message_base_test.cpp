// The record layer on real files in a temporary message directory.
#include "msgbase/message_base.h"

#include <gtest/gtest.h>

#include "config/settings.h"
#include "msgbase/message_text.h"
#include "support/temp_dir.h"
#include "util/name_hash.h"
#include "util/program_end.h"

namespace {

using namespace msgbase;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Each test starts with empty record caches and message text, no pending file error and default
// settings. Conference 7 in the temporary directory is selected, so the base files are SFMSG07
// with .PTR, .IDX, .DAT and .LMR.
class MessageBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitRecordCaches();
    MessageText = MessageTextState{};
    util::ClearFileError();
    config::Settings = {};
    config::Settings.MessageDirectory = dir_.Path().string();
    SelectMessageBase(ConferenceBasePath(7));
  }
  void TearDown() override { util::ClearFileError(); }

  std::string Base() const { return dir_.Path().string() + "/SFMSG07"; }

  // Headers numbered from `first`, appended to .PTR as another node would.
  void AppendHeaders(int first, int count) {
    // Each header is encoded into its 256-byte Raw record, numbered from first.
    std::string bytes;
    for (int m = first; m < first + count; ++m) {
      MessageHeader h;
      h.From = "Sender " + std::to_string(m);
      h.MessageNumber = m;
      EncodeHeader(h);
      bytes.append(reinterpret_cast<const char*>(h.Raw.data()), h.Raw.size());
    }
    // The whole file is read and written back outside the record layer, so its caches do not see
    // the change.
    std::string old = ReadFile(Base() + ".PTR");
    WriteFile(Base() + ".PTR", old + bytes);
  }

  // Replaces .DAT with the segments in order; the first is segment 0.
  void WriteSegments(const std::vector<std::string>& texts) {
    std::string bytes;
    for (const std::string& text : texts) {
      TextSegment s;
      s.Text = text;
      EncodeSegment(s);
      bytes.append(reinterpret_cast<const char*>(s.Raw.data()), s.Raw.size());
    }
    WriteFile(Base() + ".DAT", bytes);
  }

  testsupport::TempDir dir_;
};

TEST_F(MessageBaseTest, ConferenceFileNames) {
  config::Settings.MessageDirectory = "C:\\SF\\MESSAGE";
  // Numbers under 10 are padded to two digits; larger ones are written as they are.
  EXPECT_EQ(ConferenceBasePath(7), "C:\\SF\\MESSAGE\\SFMSG07");
  EXPECT_EQ(ConferenceBasePath(10), "C:\\SF\\MESSAGE\\SFMSG10");
  EXPECT_EQ(ConferenceBasePath(123), "C:\\SF\\MESSAGE\\SFMSG123");
}

TEST_F(MessageBaseTest, FilesAreFoundWithoutRegardToCase) {
  // A 256-byte file holds one header.
  WriteFile(dir_.Path().string() + "/sfmsg07.ptr", std::string(256, '\0'));
  EXPECT_EQ(HeaderCount(), 1u);
  WriteHeader(2);  // appends to the file that is there
  EXPECT_EQ(ReadFile(dir_.Path().string() + "/sfmsg07.ptr").size(), 512u);
  // The write went to the lower-case file, and no upper-case .PTR was made beside it.
  EXPECT_FALSE(std::filesystem::exists(Base() + ".PTR"));
}

TEST_F(MessageBaseTest, EmptyConference) {
  CreateMessageBaseFiles();
  EXPECT_EQ(HeaderCount(), 0u);
  MessageBase.CurrentHeader.From = "stale";
  // A read past the end of an empty base clears the header instead of leaving the previous one.
  ReadHeader(1);
  EXPECT_EQ(MessageBase.CurrentHeader.From, "");
  EXPECT_EQ(MessageBase.CurrentHeader.MessageNumber, 0);
  LoadMessageText(1, 7);
  EXPECT_TRUE(MessageText.Lines.empty());
  EXPECT_EQ(util::PendingFileError(), 0);
}

TEST_F(MessageBaseTest, StaleBlockIsServedUntilRefilled) {
  WriteFile(Base() + ".PTR", "");
  AppendHeaders(1, 3);
  // Header reads go through a cached block. A read within the cached count is served from memory
  // even after the file changes; a read past that count refills the block from disk.
  ReadHeader(2);
  EXPECT_EQ(MessageBase.CurrentHeader.From, "Sender 2");

  // Another node rewrites header 2 and appends header 4.
  WriteFile(Base() + ".PTR", "");
  AppendHeaders(11, 1);
  AppendHeaders(12, 1);
  AppendHeaders(13, 1);
  AppendHeaders(4, 1);
  ReadHeader(2);
  EXPECT_EQ(MessageBase.CurrentHeader.From, "Sender 2");  // cached block, not yet refilled
  ReadHeader(4);  // beyond the cached count: read from disk, refilling the block
  EXPECT_EQ(MessageBase.CurrentHeader.From, "Sender 4");
  ReadHeader(2);
  // After the refill, record 2 is the rewritten one, Sender 12.
  EXPECT_EQ(MessageBase.CurrentHeader.From, "Sender 12");
  ReadHeader(40);  // past the end: all zeros
  EXPECT_EQ(MessageBase.CurrentHeader.From, "");
}

TEST_F(MessageBaseTest, WriteRefreshesItsBlock) {
  WriteFile(Base() + ".PTR", "");
  AppendHeaders(1, 5);
  ReadHeader(3);
  MessageBase.CurrentHeader.Received = true;
  // WriteHeader updates the cached block as well as the file, so the cached read of 3 after
  // reading 1 sees the change.
  WriteHeader(3);
  EXPECT_TRUE(MessageBase.CurrentHeader.Received);
  ReadHeader(1);
  ReadHeader(3);
  EXPECT_TRUE(MessageBase.CurrentHeader.Received);
  EXPECT_EQ(MessageBase.CurrentHeader.From, "Sender 3");
  // Record 3 starts at byte 2*256 and keeps Received at offset 159.
  EXPECT_EQ(ReadFile(Base() + ".PTR")[2 * 256 + 159], 1);  // the Received byte of record 3

  MessageBase.CurrentHeader.From = "Appended";
  // Writing at count + 1 appends the record.
  WriteHeader(6);  // just past the end: appends
  EXPECT_EQ(HeaderCount(), 6u);
  ReadHeader(6);
  EXPECT_EQ(MessageBase.CurrentHeader.From, "Appended");
}

// While a screen is drawn the header count is taken once; another node's
// append shows after it, or at once when the base changes or we write.
TEST_F(MessageBaseTest, OneHeaderCountPerScreen) {
  WriteFile(Base() + ".PTR", "");
  AppendHeaders(1, 3);
  {
    // The held count survives the other node's append and the nested hold.
    HeaderCountHold screen;
    EXPECT_EQ(HeaderCount(), 3u);
    AppendHeaders(4, 1);
    EXPECT_EQ(HeaderCount(), 3u);
    {
      HeaderCountHold inner;
      EXPECT_EQ(HeaderCount(), 3u);
    }
    EXPECT_EQ(HeaderCount(), 3u);
    ReadHeader(1);
    WriteHeader(1);
    // WriteHeader retakes the count, taking in header 4.
    EXPECT_EQ(HeaderCount(), 4u);
    AppendHeaders(5, 1);
    SelectMessageBase(ConferenceBasePath(7));
    // Selecting a base retakes the count too; the later append stays unseen until the hold ends.
    EXPECT_EQ(HeaderCount(), 5u);
    AppendHeaders(6, 1);
    EXPECT_EQ(HeaderCount(), 5u);
  }
  EXPECT_EQ(HeaderCount(), 6u);
}

TEST_F(MessageBaseTest, IndexEntriesThroughTheirCache) {
  WriteFile(Base() + ".IDX", "");
  for (int k = 1; k <= 130; ++k) {
    // Entry k carries message number k*10 so reads can be told apart.
    MessageBase.CurrentIndexEntry = {static_cast<std::int32_t>(util::NameCrc("x")), 0, k * 10, k};
    WriteIndexEntry(k);
  }
  EXPECT_EQ(IndexCount(), 130u);
  // Index entries are cached in blocks of 128, so entry 129 is in block 1 and entry 1 brings block
  // 0 back.
  ReadIndexEntry(129);  // the second block of 128
  EXPECT_EQ(MessageBase.CurrentIndexEntry.MessageNumber, 1290);
  ReadIndexEntry(1);
  EXPECT_EQ(MessageBase.CurrentIndexEntry.MessageNumber, 10);
  EXPECT_EQ(MessageBase.IndexCache.Block, 0);
}

TEST_F(MessageBaseTest, SegmentBuffersAlternate) {
  std::vector<std::string> texts;
  for (int s = 0; s < 100; ++s) texts.push_back("segment " + std::to_string(s));
  WriteSegments(texts);
  // A segment's block comes from its number divided by the block size: 0 and 1 share block 0, 40
  // is in block 1 and 70 in block 2.
  ReadSegment(0);  // fills buffer 0; buffer 1 is next
  EXPECT_EQ(MessageBase.CurrentSegment.Text, "segment 0");
  ReadSegment(40);  // fills buffer 1
  EXPECT_EQ(MessageBase.SegmentCaches[1].Block, 1);
  ReadSegment(1);  // a hit in buffer 0, which becomes the next to fill
  EXPECT_EQ(MessageBase.NextSegmentCache, 0);
  ReadSegment(70);  // replaces buffer 0, keeps block 1
  EXPECT_EQ(MessageBase.CurrentSegment.Text, "segment 70");
  EXPECT_EQ(MessageBase.SegmentCaches[0].Block, 2);
  EXPECT_EQ(MessageBase.SegmentCaches[1].Block, 1);
  // SegmentCount counts the records in .DAT.
  EXPECT_EQ(SegmentCount(), 100u);
}

TEST_F(MessageBaseTest, LastReadPointers) {
  // Records are 4-byte little-endian integers, one per user from 0, so 8 bytes hold 2 users: 5 and
  // 9.
  WriteFile(Base() + ".LMR", std::string("\x05\0\0\0\x09\0\0\0", 8));
  EXPECT_EQ(LastReadCount(), 2u);
  ReadLastRead(1);
  EXPECT_EQ(MessageBase.CurrentLastRead, 9);
  // A user the file has no record for yet (it was made before he joined)
  // has read nothing there; no error is left behind.
  ReadLastRead(2);
  EXPECT_EQ(MessageBase.CurrentLastRead, 0);
  EXPECT_EQ(util::PendingFileError(), 0);
  MessageBase.CurrentLastRead = 3;
  WriteLastRead(3);  // writing it extends the file
  // Writing record 3 grows the file to records 0 to 3, 16 bytes; the gap is zero-filled.
  EXPECT_EQ(ReadFile(Base() + ".LMR").size(), 16u);
  ReadLastRead(3);
  EXPECT_EQ(MessageBase.CurrentLastRead, 3);
  MessageBase.CurrentLastRead = 0x01020304;
  WriteLastRead(0);
  // 0x01020304 is stored low byte first.
  EXPECT_EQ(ReadFile(Base() + ".LMR").substr(0, 4), std::string("\x04\x03\x02\x01", 4));

  EXPECT_EQ(LastReadCount(), 4u);
  // The count of 4 seen above sizes the new, zero-filled .LMR, and .PTR is made empty.
  CreateMessageBaseFiles();  // sized by the largest count seen
  EXPECT_EQ(ReadFile(Base() + ".LMR"), std::string(16, '\0'));
  EXPECT_EQ(ReadFile(Base() + ".PTR"), "");
}

TEST_F(MessageBaseTest, MissingFilesLeaveAPendingErrorThatEndsTheSession) {
  // With no .PTR the count is 0, and an error stays pending until CheckFileError throws it and
  // clears it.
  EXPECT_EQ(HeaderCount(), 0u);
  EXPECT_EQ(util::PendingFileError(), 2);
  EXPECT_THROW(util::CheckFileError(), util::FatalError);
  EXPECT_EQ(util::PendingFileError(), 0);
}

TEST_F(MessageBaseTest, HostUsersAndTheirNames) {
  std::string names;
  for (const char* name : {"Sysop", "John Smith", "", "Ann Lee"}) {
    // Each 31-byte record is a length byte followed by the name.
    std::string record(31, '\0');
    record[0] = static_cast<char>(std::string(name).size());
    record.replace(1, std::string(name).size(), name);
    names += record;
  }
  WriteFile(dir_.Path().string() + "/SFUSERS.PTR", names);
  SelectHostUserFile(dir_.Path().string() + "/SFUSERS");
  // FindHostUser returns the 0-based record of an exact match, or -1. An empty name matches
  // nothing, even though record 2 is empty.
  EXPECT_EQ(FindHostUser("John Smith"), 1);
  EXPECT_EQ(FindHostUser("Ann Lee"), 3);
  EXPECT_EQ(FindHostUser("JOHN SMITH"), -1);  // case-sensitive
  EXPECT_EQ(FindHostUser(""), -1);
  EXPECT_EQ(FindHostUser("Nobody"), -1);

  // 315-byte records filled with 0x5A show which bytes a write touches; record 1 is the second
  // one.
  std::string record(315, '\x5A');
  record[0] = 3;
  record.replace(1, 3, "Bob");
  WriteFile(dir_.Path().string() + "/SFUSERS.DAT", record + record);
  ReadHostUser(1);
  EXPECT_EQ(MessageBase.CurrentHostUser.LogonName, "Bob");
  MessageBase.CurrentHostUser.MessagesLeft = 1;
  WriteHostUser(1);
  std::string written = ReadFile(dir_.Path().string() + "/SFUSERS.DAT").substr(315);
  // Only the two bytes at 310 change; they hold MessagesLeft, low byte first. The rest is written
  // back as it was read.
  EXPECT_EQ(written.substr(0, 310), record.substr(0, 310));
  EXPECT_EQ(written.substr(310, 2), std::string("\x01\0", 2));
  EXPECT_EQ(written.substr(312), record.substr(312));
}

TEST_F(MessageBaseTest, NodeRecord) {
  SelectNodeFile(dir_.Path().string() + "/SFNODE");
  // A missing SFNODE.DAT gives -1 and leaves no error pending.
  EXPECT_EQ(ReadNodeRecord(), -1);
  EXPECT_EQ(util::PendingFileError(), 0);  // the one operation that checks its open
  std::string node(512, '\0');
  node[18] = 4;
  // The common path is a length byte at offset 18 followed by its text.
  node.replace(19, 4, "W:\\X");
  WriteFile(dir_.Path().string() + "/SFNODE.DAT", node);
  EXPECT_EQ(ReadNodeRecord(), 1);
  EXPECT_EQ(MessageBase.CurrentNode.NodeCommonPath, "W:\\X");
}

struct TextCase {
  std::vector<std::string> Segments;
  std::vector<std::string> Lines;
};

TEST_F(MessageBaseTest, LoadMessageTextLinesAndWrapping) {
  std::string words = "one two three four five six seven eight nine ten eleven twelve thirteen fourteen";
  // Segments are joined: 0x01 ends a line, CR and LF are dropped, and a trailing 0x01 leaves an
  // empty last line. Lines wrap at 79 characters, at the last blank if there is one. The words
  // make 71 characters before " fourteen" would pass 79.
  for (const TextCase& c : std::initializer_list<TextCase>{
           {{}, {""}},  // no segments: one empty line
           {{"a\x01" "b\r\n\x01"}, {"a", "b", ""}},
           {{std::string(100, 'x')}, {std::string(79, 'x'), std::string(21, 'x')}},
           {{words}, {"one two three four five six seven eight nine ten eleven twelve thirteen", "fourteen"}},
           {{std::string(127, 'a'), std::string(10, 'b') + "\x01"}, {std::string(79, 'a'), std::string(48, 'a') + std::string(10, 'b'), ""}},
       }) {
    // Resetting clears the loaded text; otherwise the same message and conference, (1, 7), would
    // keep the previous case's lines.
    SetUp();
    // With NumSegs 0 the "unused" segment is never read; it only puts a .DAT in place.
    WriteSegments(c.Segments.empty() ? std::vector<std::string>{"unused"} : c.Segments);
    WriteFile(Base() + ".PTR", std::string(256, '\0'));
    MessageBase.CurrentHeader = MessageHeader{};
    MessageBase.CurrentHeader.StartSeg = 0;
    MessageBase.CurrentHeader.NumSegs = static_cast<std::uint16_t>(c.Segments.size());
    LoadMessageText(1, 7);
    EXPECT_EQ(MessageText.Lines, c.Lines);
  }
}

// A message of nothing but line marks (65,535 segments of them loaded as
// 8.3 million lines): what is loaded is bounded, and a line says so.
TEST_F(MessageBaseTest, LinesLoadedAreBounded) {
  // 300 segments of 127 marks would make 38,100 empty lines. Loading stops at LoadedLinesLimit and
  // adds TextCutNotice as one more line.
  std::vector<std::string> segments(300, std::string(127, '\x01'));
  WriteSegments(segments);
  WriteFile(Base() + ".PTR", std::string(256, '\0'));
  MessageBase.CurrentHeader = MessageHeader{};
  MessageBase.CurrentHeader.NumSegs = 300;
  LoadMessageText(1, 7);
  ASSERT_EQ(MessageText.Lines.size(), LoadedLinesLimit + 1);
  EXPECT_EQ(MessageText.Lines.back(), TextCutNotice);
}

TEST_F(MessageBaseTest, LoadingTheSameMessageAgainReadsNothing) {
  WriteSegments({"first"});
  WriteFile(Base() + ".PTR", std::string(256, '\0'));
  MessageBase.CurrentHeader.NumSegs = 1;
  LoadMessageText(1, 7);
  WriteSegments({"second"});
  SelectMessageBase(Base());
  // The message and conference are unchanged, so the stale text is kept even though .DAT changed
  // and the base was reselected.
  LoadMessageText(1, 7);
  EXPECT_EQ(MessageText.Lines.front(), "first");
  LoadMessageText(1, 8);  // another conference: loaded afresh
  EXPECT_EQ(MessageText.Lines.front(), "second");
}

TEST_F(MessageBaseTest, SegmentsPastTheEndOfTheFileEndTheText) {
  WriteSegments({"one\x01", "two\x01"});
  WriteFile(Base() + ".PTR", std::string(256, '\0'));
  MessageBase.CurrentHeader.StartSeg = 1;
  MessageBase.CurrentHeader.NumSegs = 65535;  // a damaged header
  // Reading stops at the end of .DAT without a file error, so only segment 1, "two", is read.
  LoadMessageText(1, 7);
  EXPECT_EQ(MessageText.Lines, (std::vector<std::string>{"two", ""}));
  EXPECT_EQ(util::PendingFileError(), 0);

  MessageBase.CurrentHeader.StartSeg = 60000;
  // A start past the end gives the one empty line of a message with no segments.
  LoadMessageText(2, 7);
  EXPECT_EQ(MessageText.Lines, (std::vector<std::string>{""}));
}

TEST_F(MessageBaseTest, EveryLineOfALongMessageIsKept) {
  std::string text;
  for (int i = 0; i < 250; ++i) text += "line\x01";
  std::vector<std::string> segments;
  // The 1250 bytes span 10 segments of 127, with marks crossing segment boundaries. 250 lines plus
  // the empty one after the final mark make 251.
  for (std::size_t at = 0; at < text.size(); at += 127) segments.push_back(text.substr(at, 127));
  WriteSegments(segments);
  WriteFile(Base() + ".PTR", std::string(256, '\0'));
  MessageBase.CurrentHeader.NumSegs = static_cast<std::uint16_t>(segments.size());
  LoadMessageText(1, 7);
  EXPECT_EQ(MessageText.Lines.size(), 251u);
}

}  // namespace
