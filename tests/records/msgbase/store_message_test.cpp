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
#include "platform/process.h"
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

 public:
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

// The subjects of the conference's messages, after checking that .PTR and
// .IDX agree record by record and every header's text is its own.
std::vector<std::string> Consistent(StoreTest& t, int c) {
  std::string ptr = ReadFile(t.Base(c) + ".PTR"), idx = ReadFile(t.Base(c) + ".IDX");
  EXPECT_EQ(ptr.size() % 256, 0u);
  EXPECT_EQ(ptr.size() / 256, idx.size() / 16);
  EXPECT_EQ(idx.size() % 16, 0u);
  std::vector<std::string> texts;
  for (int k = 1; k <= static_cast<int>(idx.size() / 16); ++k) {
    MessageHeader h = t.Header(c, k);
    MessageIndexEntry e = t.Entry(c, k);
    EXPECT_EQ(h.MessageNumber, k);
    EXPECT_EQ(e.MessageNumber, k);
    EXPECT_EQ(static_cast<std::uint32_t>(e.FromCrc), util::NameCrc(h.From));
    texts.push_back(t.TextOf(c, k));
  }
  return texts;
}

// A store stopped at each of its writes, by a kill (the process ends there)
// or by a failing write (a full disk): the conference stays usable. A kill
// after the header is completed by the next store; a failed write is undone
// and reported, and the work file is kept.
TEST_F(StoreTest, StoreStoppedAtEachWrite) {
  struct Case {
    int Step;
    bool Kill;
    std::vector<std::string> After;
  };
  const std::string one = "one\x01", cut = "cut\x01", after = "after\x01";
  for (const Case& c : std::initializer_list<Case>{
           {1, true, {one, after}},
           {2, true, {one, cut, after}},  // rolled forward from its header
           {3, true, {one, cut, after}},
           {1, false, {one, after}},
           {2, false, {one, after}},
           {3, false, {one, after}},
       }) {
    SCOPED_TRACE(std::to_string(c.Step) + (c.Kill ? " kill" : " write error"));
    SetUp();
    Store(3, "Ann Lee", {"one"});
    Pack({"cut"});
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      static int stopAt;
      static bool kill;
      stopAt = c.Step;
      kill = c.Kill;
      testhooks::AfterStoreWrite = [](int step) {
        if (step != stopAt) return 0;
        if (kill) _exit(0);
        return platform::DosWriteError;
      };
      MessageHeader h;
      h.From = "Bob Jones";
      h.To = "All";
      h.Subject = "cut";
      h.ConferenceNumber = 3;
      StoreResult result = StoreMessage(Work(), h, 0);
      bool kept = std::filesystem::exists(Work());
      _exit(result.Outcome == StoreOutcome::Failed && kept && util::PendingFileError() == 0 ? 1 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.Kill ? 0 : 1);
    if (!c.Kill) {
      EXPECT_EQ(Consistent(*this, 3), std::vector<std::string>{one});
    }
    Store(3, "Eve Adams", {"after"});
    EXPECT_EQ(Consistent(*this, 3), c.After);
  }
}

// What a look at a conference finds at its end, and what it leaves.
TEST_F(StoreTest, RepairOfAHalfStoredMessage) {
  Store(3, "Ann Lee", {"one"});
  Store(3, "Bob Jones", {"two"});
  const std::string ptr = ReadFile(Base(3) + ".PTR"), idx = ReadFile(Base(3) + ".IDX");
  const std::string first = ptr.substr(0, 256), second = ptr.substr(256);
  struct Case {
    const char* Name;
    std::string Ptr, Idx;
    RepairOutcome Outcome;
    std::size_t Messages;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"whole header, no entry", ptr, idx.substr(0, 16), RepairOutcome::RolledForward, 2},
           {"header of a wrong number", ptr.substr(0, 256) + first, idx.substr(0, 16), RepairOutcome::CutBack, 1},
           {"torn header", first + second.substr(0, 100), idx.substr(0, 16), RepairOutcome::CutBack, 1},
           {"intact", ptr, idx, RepairOutcome::Intact, 2},
       }) {
    SCOPED_TRACE(c.Name);
    WriteFile(Base(3) + ".PTR", c.Ptr);
    WriteFile(Base(3) + ".IDX", c.Idx);
    SelectMessageBase(ConferenceBasePath(3));
    EXPECT_EQ(RepairInterruptedStore(), c.Outcome);
    EXPECT_EQ(Consistent(*this, 3).size(), c.Messages);
  }
  // More index entries than headers is another program's doing: the store
  // does not guess, it refuses and keeps the text.
  WriteFile(Base(3) + ".PTR", first);
  WriteFile(Base(3) + ".IDX", idx);
  Pack({"three"});
  MessageHeader h;
  h.From = "Eve Adams";
  h.ConferenceNumber = 3;
  EXPECT_EQ(StoreMessage(Work(), h, 0).Outcome, StoreOutcome::Busy);
  EXPECT_TRUE(std::filesystem::exists(Work()));
  EXPECT_EQ(ReadFile(Base(3) + ".PTR"), first);
}

// The disk fills while the header is written (a file-size limit stands in
// for it, with the signal handling the session installs): the store reports
// it, the conference's counts and every older message are as they were, and
// the next store goes on from there.
TEST_F(StoreTest, FailedHeaderWriteLeavesTheConferenceIntact) {
  for (int m = 1; m <= 3; ++m) Store(3, "Ann Lee", {"message " + std::to_string(m)});
  std::string ptr = ReadFile(Base(3) + ".PTR"), idx = ReadFile(Base(3) + ".IDX");
  Pack({"the message that does not fit"});
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::InstallHangupHandlers();  // SIGXFSZ ignored: the write fails instead
    rlimit limit{700, 700};  // .DAT (4 segments, 512 bytes) fits; .PTR (768 + 256) does not
    setrlimit(RLIMIT_FSIZE, &limit);
    MessageHeader h;
    h.From = "Bob Jones";
    h.To = "All";
    h.ConferenceNumber = 3;
    StoreResult result = StoreMessage(Work(), h, 0);
    _exit(result.Outcome == StoreOutcome::Failed && result.Cause.find("File too large") != std::string::npos ? 7 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(ReadFile(Base(3) + ".PTR"), ptr);
  EXPECT_EQ(ReadFile(Base(3) + ".IDX"), idx);
  EXPECT_TRUE(std::filesystem::exists(Work()));
  for (int m = 1; m <= 3; ++m) EXPECT_EQ(TextOf(3, m), "message " + std::to_string(m) + "\x01");
  Store(3, "Bob Jones", {"after"});
  EXPECT_EQ(Header(3, 4).MessageNumber, 4);
  EXPECT_EQ(TextOf(3, 4), "after\x01");
}

// Numbers that would wrap are refused: segment numbers past 16 bits (the
// text of the oldest message would be overwritten) and message numbers past
// 2,147,483,647.
TEST_F(StoreTest, NumbersThatWouldWrapAreRefused) {
  auto storeInto = [&](int segments) {
    Pack({std::string(static_cast<std::size_t>(segments) * 127 - 1, 'x')});
    MessageHeader h;
    h.From = "Ann Lee";
    h.ConferenceNumber = 3;
    return StoreMessage(Work(), h, 0).Outcome;
  };
  {
    platform::FileHandle dat;
    ASSERT_EQ(platform::OpenFile(Base(3) + ".DAT", platform::OpenMode::WriteOnly, dat), platform::DosOk);
    platform::TruncateFile(dat, (MaxSegments - 2) * 128);  // sparse
  }
  EXPECT_EQ(storeInto(3), StoreOutcome::Full);
  EXPECT_EQ(ReadFile(Base(3) + ".PTR").size(), 0u);
  EXPECT_EQ(storeInto(2), StoreOutcome::Stored);  // the last two segments 65534 and 65535
  EXPECT_EQ(Header(3, 1).StartSeg, 65534);
  EXPECT_EQ(storeInto(1), StoreOutcome::Full);

  MessageHeader h;
  h.MessageNumber = INT32_MAX;
  EncodeHeader(h);
  WriteFile(Base(4) + ".PTR", std::string(reinterpret_cast<const char*>(h.Raw.data()), 256));
  auto e = EncodeIndexEntry({0, 0, INT32_MAX, INT32_MAX});
  WriteFile(Base(4) + ".IDX", std::string(reinterpret_cast<const char*>(e.data()), 16));
  Pack({"x"});
  h = MessageHeader{};
  h.ConferenceNumber = 4;
  EXPECT_EQ(StoreMessage(Work(), h, 0).Outcome, StoreOutcome::NumbersUsedUp);
  EXPECT_EQ(ReadFile(Base(4) + ".PTR").size(), 256u);
  EXPECT_TRUE(std::filesystem::exists(Work()));
}

// Another node holds the conference's lock: the store waits through the
// session's wait function as long as that says so.
TEST_F(StoreTest, LockWaitFollowsTheCaller) {
  int toParent[2], toHolder[2];
  ASSERT_EQ(pipe(toParent), 0);
  ASSERT_EQ(pipe(toHolder), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    platform::FileHandle ptr;
    platform::OpenFile(Base(3) + ".PTR", platform::OpenMode::ReadWrite, ptr);
    platform::LockFile(ptr, 0);
    char ready = 1;
    (void)!write(toParent[1], &ready, 1);
    char go = 0;
    (void)!read(toHolder[0], &go, 1);  // until the parent lets go
    usleep(300 * 1000);
    _exit(0);
  }
  char ready = 0;
  ASSERT_EQ(read(toParent[0], &ready, 1), 1);
  Pack({"waited"});
  MessageHeader h;
  h.From = "Ann Lee";
  h.ConferenceNumber = 3;
  int calls = 0;
  EXPECT_EQ(StoreMessage(Work(), h, 0, [&](int) { return ++calls < 3; }).Outcome, StoreOutcome::LockAbandoned);
  EXPECT_TRUE(std::filesystem::exists(Work()));
  EXPECT_EQ(calls, 3);
  char go = 1;
  ASSERT_EQ(write(toHolder[1], &go, 1), 1);
  int lastWaited = -1;
  auto wait = [&](int waitedMs) {
    lastWaited = waitedMs;
    usleep(20 * 1000);
    return true;
  };
  EXPECT_EQ(StoreMessage(Work(), h, 0, wait).Outcome, StoreOutcome::Stored);
  EXPECT_GE(lastWaited, 100);
  waitpid(holder, nullptr, 0);
  for (int fd : {toParent[0], toParent[1], toHolder[0], toHolder[1]}) close(fd);
  EXPECT_EQ(Consistent(*this, 3), std::vector<std::string>{"waited\x01"});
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
