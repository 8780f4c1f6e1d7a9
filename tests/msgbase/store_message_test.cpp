// Packing text into segments and storing messages, on real files; several
// processes storing into one conference at once.
#include "msgbase/store_message.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <set>

#include "config/settings.h"
#include "msgbase/conferences.h"
#include "msgbase/message_base.h"
#include "msgbase/message_text.h"
#include "msgbase/origin_address.h"
#include "support/temp_dir.h"
#include "util/name_hash.h"
#include "util/program_end.h"

namespace {

using namespace msgbase;
using testsupport::ReadFile;
using testsupport::WriteFile;

std::string Bytes(const std::array<std::byte, 128>& segment, std::size_t from, std::size_t count) {
  return std::string(reinterpret_cast<const char*>(segment.data()) + from, count);
}

TEST(PackLine, SegmentsFillTo127Bytes) {
  testsupport::TempDir dir;
  std::string path = dir / "MSGDAT.1";
  SegmentPacker packer;
  StartPacking(packer, path);
  PackLine(packer, "Hello");
  PackLine(packer, "World");
  EXPECT_EQ(static_cast<int>(packer.Segment[0]), 12);
  EXPECT_EQ(Bytes(packer.Segment, 1, 12), "Hello\x01World\x01");
  EXPECT_EQ(packer.Written, 0u);  // nothing written until the segment is full
  FinishPacking(packer);
  std::string file = ReadFile(path);
  ASSERT_EQ(file.size(), 128u);
  EXPECT_EQ(file.substr(0, 13), "\x0cHello\x01World\x01");

  StartPacking(packer, path);
  PackLine(packer, std::string(300, 'a'));  // 127 + 127 + 46 and the mark
  EXPECT_EQ(packer.Written, 2u);
  EXPECT_EQ(static_cast<int>(packer.Segment[0]), 47);
  EXPECT_EQ(packer.Segment[47], std::byte{0x01});
  FinishPacking(packer);
  file = ReadFile(path);
  ASSERT_EQ(file.size(), 3 * 128u);
  EXPECT_EQ(file.substr(0, 128), "\x7f" + std::string(127, 'a'));

  StartPacking(packer, path);
  PackLine(packer, std::string(126, 'b'));  // the mark is the 127th byte
  EXPECT_EQ(packer.Written, 1u);
  EXPECT_EQ(static_cast<int>(packer.Segment[0]), 0);
  PackLine(packer, "c");
  EXPECT_EQ(static_cast<int>(packer.Segment[0]), 2);
  FinishPacking(packer);
  file = ReadFile(path);
  ASSERT_EQ(file.size(), 2 * 128u);
  EXPECT_EQ(file.substr(0, 128), "\x7f" + std::string(126, 'b') + "\x01");
}

TEST(OriginAddress, ThreeRules) {
  struct Case {
    std::vector<std::string> Lines;
    std::string Address;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{"text", " * Origin: The Board (1:234/56)"}, "1:234/56"},
           {{" * Origin: Board (2:2/2) Node_ID: 99:1/2"}, "99:1/2"},
           {{" * Origin: (ab) then (1:2/3)"}, "1:2/3"},
           {{" * Origin: (ab) (cd)", "(5:5/5) on the next line"}, "5:5/5"},
           {{"no origin here"}, ""},
           {{" * Origin: old (1:1/1)", "text", " * Origin: new (3:3/3)"}, "3:3/3"},
           {{}, ""},
       })
    EXPECT_EQ(OriginAddress(c.Lines), c.Address) << (c.Lines.empty() ? "" : c.Lines[0]);
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitRecordCaches();
    MessageText = MessageTextState{};
    util::ClearFileError();
    config::Settings = {};
    config::Settings.MessageDirectory = dir_.Path().string();
    CurrentConferenceInfo = {};
    CurrentConferenceInfo.Number = 3;
    for (int c : {3, 4}) {
      for (const char* e : {".PTR", ".IDX", ".DAT"}) WriteFile(Base(c) + e, "");
      WriteFile(Base(c) + ".LMR", std::string(8, '\0'));
    }
    std::string conferences;
    for (int c = 1; c <= 4; ++c) {
      Conference record;
      record.Name = "Conference " + std::to_string(c);
      EncodeConference(record);
      conferences.append(reinterpret_cast<const char*>(record.Raw.data()), record.Raw.size());
    }
    WriteFile(dir_ / "SFMCONF.DAT", conferences);
    SelectConferenceFile(dir_.Path().string() + "/SFMCONF");
    SelectMessageBase(ConferenceBasePath(3));
  }
  void TearDown() override { util::ClearFileError(); }

  std::string Base(int c) const { return dir_.Path().string() + "/SFMSG0" + std::to_string(c); }
  std::string Work() const { return dir_ / "MSGDAT.1"; }

  void Pack(const std::vector<std::string>& lines) {
    SegmentPacker packer;
    StartPacking(packer, Work());
    for (const std::string& line : lines) PackLine(packer, line);
    FinishPacking(packer);
  }

  MessageHeader Header(int conference, int k) {
    std::string bytes = ReadFile(Base(conference) + ".PTR").substr(static_cast<std::size_t>(k - 1) * 256, 256);
    return DecodeHeader(std::as_bytes(std::span(bytes.data(), bytes.size())));
  }
  MessageIndexEntry Entry(int conference, int k) {
    std::string bytes = ReadFile(Base(conference) + ".IDX").substr(static_cast<std::size_t>(k - 1) * 16, 16);
    return DecodeIndexEntry(std::as_bytes(std::span(bytes.data(), bytes.size())));
  }
  std::string TextOf(int conference, int k) {
    MessageHeader h = Header(conference, k);
    std::string dat = ReadFile(Base(conference) + ".DAT");
    std::string text;
    for (int s = h.StartSeg; s < h.StartSeg + h.NumSegs; ++s) {
      std::string segment = dat.substr(static_cast<std::size_t>(s) * 128, 128);
      text += segment.substr(1, static_cast<unsigned char>(segment[0]));
    }
    return text;
  }

  // Store a new message to conference c with the given text.
  void Store(int c, const std::string& from, const std::vector<std::string>& lines, std::int32_t replied = 0,
             bool thread = false) {
    Pack(lines);
    MessageHeader h;
    h.From = from;
    h.To = "All";
    h.Subject = "Subject";
    h.ConferenceNumber = static_cast<std::int16_t>(c);
    h.ThreadMsg = thread;
    StoreMessage(Work(), h, replied);
  }

  testsupport::TempDir dir_;
};

TEST_F(StoreTest, FirstMessageOfAnEmptyConference) {
  Store(3, "Ann Lee", {"Hello", "World"});
  EXPECT_EQ(ReadFile(Base(3) + ".PTR").size(), 256u);
  MessageHeader h = Header(3, 1);
  EXPECT_EQ(h.MessageNumber, 1);
  EXPECT_EQ(h.OriginalNumber, 1);
  EXPECT_EQ(h.StartSeg, 0);
  EXPECT_EQ(h.NumSegs, 1);
  EXPECT_EQ(h.DateTime.size(), 17u);
  MessageIndexEntry e = Entry(3, 1);
  EXPECT_EQ(e.MessageNumber, 1);
  EXPECT_EQ(static_cast<std::uint32_t>(e.FromCrc), util::NameCrc("Ann Lee"));
  EXPECT_EQ(static_cast<std::uint32_t>(e.ToCrc), util::NameCrc("All"));
  EXPECT_EQ(TextOf(3, 1), "Hello\x01World\x01");
  EXPECT_FALSE(std::filesystem::exists(Work()));  // handed over and deleted
  EXPECT_EQ(util::PendingFileError(), 0);
}

// Numbers continue from the last index entry, not from the record count.
TEST_F(StoreTest, NumberingFollowsTheLastIndexEntry) {
  std::string ptr, idx;
  for (int k = 1; k <= 320; ++k) {
    MessageHeader h;
    h.MessageNumber = k == 320 ? 500 : k;
    EncodeHeader(h);
    ptr.append(reinterpret_cast<const char*>(h.Raw.data()), 256);
    auto e = EncodeIndexEntry({0, 0, h.MessageNumber, h.MessageNumber});
    idx.append(reinterpret_cast<const char*>(e.data()), 16);
  }
  WriteFile(Base(3) + ".PTR", ptr);
  WriteFile(Base(3) + ".IDX", idx);
  WriteFile(Base(3) + ".DAT", std::string(5 * 128, '\0'));
  Store(3, "Ann Lee", {"x"});
  EXPECT_EQ(Header(3, 321).MessageNumber, 501);
  EXPECT_EQ(Header(3, 321).StartSeg, 5);
  EXPECT_EQ(Entry(3, 321).MessageNumber, 501);
}

TEST_F(StoreTest, ThreadsOfReplies) {
  Store(3, "Ann Lee", {"first"});
  // The reader shows message 1 when the caller replies to it.
  ReadHeader(1);
  Store(3, "Bob Jones", {"reply one"}, 1, true);
  MessageHeader answered = Header(3, 1);
  EXPECT_TRUE(answered.ThreadMsg && answered.ThreadStart);
  EXPECT_EQ(Header(3, 2).OriginalNumber, 2);  // the first reply: its own number
  EXPECT_TRUE(Header(3, 2).ThreadMsg);
  EXPECT_EQ(MessageBase.CurrentHeader.MessageNumber, 1);  // the answered message is current again

  Store(3, "Eve Adams", {"reply two"}, 1, true);  // the answered one is in a thread now
  EXPECT_EQ(Header(3, 3).OriginalNumber, 1);

  // Stored in another conference: no thread, the answered message untouched.
  ReadHeader(3);
  Store(4, "Eve Adams", {"elsewhere"}, 3, true);
  EXPECT_FALSE(Header(4, 1).ThreadMsg);
  EXPECT_EQ(Header(4, 1).OriginalNumber, 1);
  EXPECT_FALSE(Header(3, 3).ThreadStart);
  EXPECT_EQ(MessageBase.MessageBasePath, ConferenceBasePath(3));  // the current conference again
}

// When the counts of .PTR and .IDX disagree (another program is half-way
// through an append), nothing is stored and the work file stays.
TEST_F(StoreTest, CountsThatDisagreeStoreNothing) {
  Store(3, "Ann Lee", {"one"});
  std::string ptr = ReadFile(Base(3) + ".PTR");
  WriteFile(Base(3) + ".PTR", ptr + ptr);  // a header without its index entry
  Store(3, "Bob Jones", {"two"});
  EXPECT_EQ(ReadFile(Base(3) + ".PTR").size(), 512u);
  EXPECT_EQ(ReadFile(Base(3) + ".IDX").size(), 16u);
  EXPECT_TRUE(std::filesystem::exists(Work()));
}

// The disk fills while the header is written (a file-size limit stands in
// for it): the text went first, so the conference's counts and every older
// message are as they were, with at most unused segments at the end of .DAT.
TEST_F(StoreTest, FailedHeaderWriteLeavesTheConferenceIntact) {
  for (int m = 1; m <= 3; ++m) Store(3, "Ann Lee", {"message " + std::to_string(m)});
  std::string ptr = ReadFile(Base(3) + ".PTR"), idx = ReadFile(Base(3) + ".IDX");
  Pack({"the message that does not fit"});
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{700, 700};  // .DAT (4 segments, 512 bytes) fits; .PTR (768 + 256) does not
    setrlimit(RLIMIT_FSIZE, &limit);
    MessageHeader h;
    h.From = "Bob Jones";
    h.To = "All";
    h.ConferenceNumber = 3;
    StoreMessage(Work(), h, 0);
    _exit(util::PendingFileError());
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);  // the failure is pending, to end the session
  EXPECT_EQ(ReadFile(Base(3) + ".PTR"), ptr);
  EXPECT_EQ(ReadFile(Base(3) + ".IDX"), idx);
  for (int m = 1; m <= 3; ++m) EXPECT_EQ(TextOf(3, m), "message " + std::to_string(m) + "\x01");
  // The next store goes on from there, over the unused segment.
  Store(3, "Bob Jones", {"after"});
  EXPECT_EQ(Header(3, 4).MessageNumber, 4);
  EXPECT_EQ(TextOf(3, 4), "after\x01");
}

// Several nodes storing into one conference at once: every message is
// stored once, numbers run on one by one, and each header and index entry
// point at the message's own text.
TEST_F(StoreTest, ConcurrentStoresLoseNothing) {
  constexpr int Processes = 4, Each = 25;
  std::vector<pid_t> children;
  for (int p = 0; p < Processes; ++p) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int failures = 0;
      for (int i = 0; i < Each; ++i) {
        std::string work = dir_ / ("MSGDAT." + std::to_string(p));
        SegmentPacker packer;
        StartPacking(packer, work);
        std::string text = "node " + std::to_string(p) + " message " + std::to_string(i);
        PackLine(packer, text);
        PackLine(packer, std::string(200, static_cast<char>('a' + p)));  // more than one segment
        FinishPacking(packer);
        MessageHeader h;
        h.From = "Node " + std::to_string(p);
        h.To = "All";
        h.Subject = text;
        h.ConferenceNumber = 3;
        StoreMessage(work, h, 0);
        if (std::filesystem::exists(work)) ++failures;
      }
      _exit(failures + util::PendingFileError());
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  ASSERT_EQ(ReadFile(Base(3) + ".PTR").size(), Processes * Each * 256u);
  ASSERT_EQ(ReadFile(Base(3) + ".IDX").size(), Processes * Each * 16u);
  std::set<std::string> subjects;
  for (int k = 1; k <= Processes * Each; ++k) {
    MessageHeader h = Header(3, k);
    EXPECT_EQ(h.MessageNumber, k);
    EXPECT_EQ(Entry(3, k).MessageNumber, k);
    EXPECT_EQ(static_cast<std::uint32_t>(Entry(3, k).FromCrc), util::NameCrc(h.From));
    EXPECT_EQ(TextOf(3, k).substr(0, h.Subject.size() + 1), h.Subject + "\x01") << k;
    subjects.insert(h.Subject);
  }
  EXPECT_EQ(subjects.size(), static_cast<std::size_t>(Processes * Each));
}

}  // namespace
