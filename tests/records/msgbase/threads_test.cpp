// What a thread is, on headers written as the host, tossers and VOREK's
// own store write them: joined by the reply rule's numbers, by subjects,
// by both; read by a caller who may not read everything.
#include "msgbase/threads.h"

#include <gtest/gtest.h>

#include "config/settings.h"
#include "msgbase/message_base.h"
#include "support/temp_dir.h"
#include "util/program_end.h"

namespace {

using namespace msgbase;

struct Stored {
  std::int32_t Number;
  std::int32_t Original;  // 0: no thread fields at all
  std::string Subject;
  std::string To = "All";
  bool Private = false;
  bool Deleted = false;
};

class ThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitRecordCaches();
    util::ClearFileError();
    config::Settings = {};
    config::Settings.MessageDirectory = dir_.Path().string();
    SelectMessageBase(ConferenceBasePath(1));
  }
  void Write(const std::vector<Stored>& messages) {
    std::string bytes;
    for (const Stored& m : messages) {
      MessageHeader h;
      h.From = "Bob Jones";
      h.To = m.To;
      h.Subject = m.Subject;
      h.MessageNumber = m.Number;
      h.OriginalNumber = m.Original;
      h.Private = m.Private;
      h.Deleted = m.Deleted;
      EncodeHeader(h);
      bytes.append(reinterpret_cast<const char*>(h.Raw.data()), h.Raw.size());
    }
    testsupport::WriteFile(dir_.Path().string() + "/SFMSG01.PTR", bytes);
  }
  // Who reads: Ann, who is no sysop.
  static bool Ann(const HeaderGlance& g) {
    if (!g.Deleted && g.To == "Ann Lee") return true;
    return !g.Private && !g.Deleted;
  }
  ThreadIndex Build() {
    ThreadIndex index;
    std::string failure;
    EXPECT_TRUE(BuildThreadIndex(index, Ann, failure)) << failure;
    return index;
  }
  testsupport::TempDir dir_;
};

TEST(ThreadSubject, ReAnyNumberOfTimesAnyCaseBlanksIgnored) {
  struct Case {
    std::string A, B;
    bool Same;
  };
  for (const Case& c : std::vector<Case>{{"Modems", "Re: Modems", true},
                                         {"Modems", "RE:re: Re:Modems", true},
                                         {"Fast  modems", "re: fast modems", true},
                                         {"Caf\x82", "Re: CAF\x90", true},  // code page 437 letters fold too
                                         {"Modems", "Modems 2", false},
                                         {"Re:", "Re: Re:", false},  // nothing left: no link at all
                                         {"Modems", "Are: Modems", false}})
    EXPECT_EQ(SameThreadSubject(c.A, c.B), c.Same) << c.A << " / " << c.B;
  EXPECT_EQ(ThreadSubject("  Re: Re:  Modems"), "Modems");
}

// Two interleaved conversations: one by the store's thread fields (whose
// first reply carries its own number, as the reply rule gives it), one by
// subject alone, as a tosser writes it; a private reply Ann may not read,
// and a deleted one.
TEST_F(ThreadsTest, LinksByNumbersAndBySubjects) {
  Write({
      {1, 1, "Modems"},              // record 0: thread A starts
      {2, 2, "Weather"},             // 1: thread B starts
      {3, 3, "Re: Modems"},          // 2: A's first reply: its own number (joins A by subject)
      {4, 0, "Re: Weather"},         // 3: B, a tosser's reply without thread fields
      {5, 3, "Other words"},         // 4: A by number (it answers message 3): subject changed
      {6, 6, "Re: Modems", "Carl Cox", true},  // 5: A, private to somebody else
      {7, 1, "Re: Modems", "All", false, true},  // 6: A, deleted
      {8, 99, "Re: WEATHER"},        // 7: B: its reference names nothing here
      {9, 0, "Lonely"},              // 8: a thread of one
  });
  ThreadIndex index = Build();
  ASSERT_EQ(index.Numbers.size(), 9u);
  EXPECT_EQ(ThreadMembers(index, 0), (std::vector<std::int32_t>{0, 2, 4}));
  EXPECT_EQ(ThreadMembers(index, 4), (std::vector<std::int32_t>{0, 2, 4}));
  EXPECT_EQ(ThreadMembers(index, 1), (std::vector<std::int32_t>{1, 3, 7}));
  EXPECT_TRUE(ThreadMembers(index, 5).empty());  // not hers to read
  EXPECT_TRUE(ThreadMembers(index, 6).empty());
  std::int32_t place = 0, count = 0;
  PlaceInThread(index, 2, place, count);
  EXPECT_EQ(place, 2);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(NextInThread(index, 2), 4);
  EXPECT_EQ(NextInThread(index, 4), -1);
  EXPECT_EQ(PreviousInThread(index, 4), 2);
  EXPECT_EQ(PreviousInThread(index, 0), -1);
  // Threads by their latest message: A (5), B (8), Lonely (9).
  ASSERT_EQ(index.Threads.size(), 3u);
  EXPECT_EQ(index.Threads[0].First, 0);
  EXPECT_EQ(index.Threads[1].First, 1);
  EXPECT_EQ(index.Threads[2].First, 8);
  EXPECT_EQ(index.Threads[1].Count, 3);

  // New above 2, thread after thread: A's 3 and 5, then B's 4 and 8, then 9.
  EXPECT_EQ(NewByThread(index, 2), (std::vector<std::int32_t>{2, 4, 3, 7, 8}));
  EXPECT_EQ(NewByThread(index, 3), (std::vector<std::int32_t>{4, 3, 7, 8}));
  // Read out of order (A's 3 and 5): the pointer goes to 3 only, since 4
  // is unread; with 4 read too, to 5, passing over what is not hers up to
  // the unread 8.
  std::vector<bool> read(9);
  read[2] = read[4] = true;
  EXPECT_EQ(LastReadAfter(index, 2, read), 3);
  read[3] = true;
  EXPECT_EQ(LastReadAfter(index, 2, read), 5);
  EXPECT_EQ(LastReadAfter(index, 7, read), 7);  // never backwards
}

// The index follows the file: another node's message makes it stale.
TEST_F(ThreadsTest, AnIndexIsFreshUntilTheHeadersChange) {
  Write({{1, 1, "Modems"}});
  ThreadIndex index = Build();
  EXPECT_TRUE(ThreadIndexFresh(index));
  Write({{1, 1, "Modems"}, {2, 2, "Re: Modems"}});
  EXPECT_FALSE(ThreadIndexFresh(index));
  index = Build();
  EXPECT_EQ(ThreadMembers(index, 1), (std::vector<std::int32_t>{0, 1}));
  SelectMessageBase(ConferenceBasePath(2));
  EXPECT_FALSE(ThreadIndexFresh(index));  // another conference
}

}  // namespace
