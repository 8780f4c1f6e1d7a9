// Reading by thread with the real program, as a caller at the console does:
// a conference of two interleaved conversations (one joined by the store's
// thread fields, one by subjects alone, as a tosser writes them), with a
// private reply the caller may not read and a deleted one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgbase/records.h"
#include "support/demo_bbs.h"
#include "support/pty_session.h"
#include "support/remote_caller.h"
#include "support/temp_dir.h"

namespace {

using testsupport::PtySession;
using testsupport::ReadFile;
using testsupport::WriteFile;

struct Stored {
  std::int32_t Number, Original;
  std::string From, To, Subject;
  bool Private = false, Deleted = false;
};

class ThreadSession : public ::testing::Test {
 protected:
  void SetUp() override {
    // Ann Lee (user 2) has read message 2.
    testsupport::DropCaller ann{"2", "ann lee", "ann", "0", "TRUE", "10", "FALSE", "0", "TRUE", "1", "1", "Springfield"};
    WriteFile(bbs_.DropFile(), testsupport::DropFileText(ann));
    std::string ptr, idx, dat;
    for (const Stored& m : std::vector<Stored>{
             {1, 1, "Bob Jones", "All", "Modems"},
             {2, 2, "Cy Dee", "All", "Weather"},
             {3, 3, "Cy Dee", "Bob Jones", "Re: Modems"},    // the thread's first reply: its own number
             {4, 0, "Dan Day", "Cy Dee", "Re: Weather"},     // a tosser's: no thread fields
             {5, 3, "Bob Jones", "Cy Dee", "My modem"},      // answers 3: joined by its number
             {6, 6, "Eve Adams", "Carl Cox", "Re: Modems", true},    // not Ann's to read
             {7, 2, "Bob Jones", "All", "Re: Weather", false, true},  // deleted
             {8, 2, "Eve Adams", "Cy Dee", "Re: weather"},
         }) {
      msgbase::MessageHeader h;
      h.MessageNumber = m.Number;
      h.OriginalNumber = m.Original;
      h.ThreadMsg = m.Original != 0 && m.Original != m.Number;
      h.From = m.From;
      h.To = m.To;
      h.Subject = m.Subject;
      h.Private = m.Private;
      h.Deleted = m.Deleted;
      h.DateTime = "12-0" + std::to_string(m.Number) + "-26 10:00:00";
      msgbase::AppendTextSegments(dat, "Text of message " + std::to_string(m.Number) + ".\x01", h);
      msgbase::AppendHeaderAndIndex(ptr, idx, h);
    }
    WriteFile(Base() + ".PTR", ptr);
    WriteFile(Base() + ".IDX", idx);
    WriteFile(Base() + ".DAT", dat);
    WriteFile(Base() + ".LMR", std::string(8, '\0') + std::string("\x02\0\0\0", 4));
  }
  std::string Base() const { return bbs_.Root() + "message/SFMSG01"; }
  int LastRead() const {
    std::string lmr = ReadFile(Base() + ".LMR");
    return static_cast<unsigned char>(lmr[8]);
  }
  std::unique_ptr<PtySession> Start() {
    testsupport::RunOptions options;
    options.Arguments = {bbs_.DropFile()};
    options.Directory = bbs_.Node();
    options.Environment = {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}, {"VOREK_DRIVE_C", bbs_.Drive()}};
    auto session = std::make_unique<PtySession>(VOREK_BIN, options);
    EXPECT_TRUE(session->WaitForText("FULL COLOR?")) << session->Screen();
    session->Type("y");
    EXPECT_TRUE(session->WaitForText("Enter Command:")) << session->Screen();
    return session;
  }
  // The row of a list that shows `text`.
  static std::string RowWith(const PtySession& s, const std::string& text) {
    for (int row = 1; row <= 25; ++row)
      if (s.Row(row).find(text) != std::string::npos) return s.Row(row);
    return {};
  }
  testsupport::DemoBbs bbs_;
};

TEST_F(ThreadSession, NewMessagesReadThreadAfterThreadAndThePointerKeepsNoGap) {
  auto session = Start();
  // The conference by thread: two threads, their replies and what is new
  // to Ann; the private and the deleted reply are nowhere.
  session->Type("t");
  ASSERT_TRUE(session->WaitForText("Started by")) << session->Screen();
  std::string modems = RowWith(*session, "Modems"), weather = RowWith(*session, "Weather");
  ASSERT_FALSE(modems.empty()) << session->Screen();
  // Its first message, who began it, its latest, replies, new ones.
  EXPECT_EQ(modems.substr(3, 49), "1        Bob Jones         12-05-26  2      2    ") << modems;
  EXPECT_EQ(weather.substr(3, 49), "2        Cy Dee            12-08-26  2      2    ") << weather;
  EXPECT_EQ(session->Screen().find("Carl Cox"), std::string::npos);

  // Walk the new ones: 3 and 5 (Modems), then 4 and 8 (Weather).
  session->Type("w");
  ASSERT_TRUE(session->WaitForText("Text of message 3.")) << session->Screen();
  EXPECT_NE(session->Row(6).find("Thread: 2 of 3"), std::string::npos) << session->Row(6);
  session->Type("\r");
  ASSERT_TRUE(session->WaitForText("Text of message 5.")) << session->Screen();
  EXPECT_NE(session->Row(6).find("Thread: 3 of 3"), std::string::npos) << session->Row(6);
  // Leaving now: 4 is unread, so the pointer goes to 3 only.
  session->Type("q");
  ASSERT_TRUE(session->WaitForText("LRM to 3")) << session->Screen();
  session->WaitForText("\x01never\x01", 1500);  // the notice's moment: keys typed in it are dropped
  EXPECT_EQ(LastRead(), 3);

  session->Type("t");
  ASSERT_TRUE(session->WaitForText("Started by")) << session->Screen();
  session->Type("w");
  ASSERT_TRUE(session->WaitForText("Text of message 5.")) << session->Screen();
  session->Type("\r");
  ASSERT_TRUE(session->WaitForText("Text of message 4.")) << session->Screen();
  session->Type("\r");
  ASSERT_TRUE(session->WaitForText("Text of message 8.")) << session->Screen();
  session->Type("\r");
  ASSERT_TRUE(session->WaitForText("Last new message by thread")) << session->Screen();
  session->WaitForText("\x01never\x01", 2500);  // keys typed while a notice shows are dropped
  // Back along the thread, past the deleted 7, to its first.
  session->Type("[");
  ASSERT_TRUE(session->WaitForText("Text of message 4.")) << session->Screen();
  session->Type("[");
  ASSERT_TRUE(session->WaitForText("Text of message 2.")) << session->Screen();
  session->Type("[");
  ASSERT_TRUE(session->WaitForText("First Message in Thread")) << session->Screen();
  session->WaitForText("\x01never\x01", 2500);
  session->Type("]");
  ASSERT_TRUE(session->WaitForText("Text of message 4.")) << session->Screen();

  // The thread's list: 2, 4 and 8, the new ones marked, this one current.
  session->Type("j");
  ASSERT_TRUE(session->WaitForText("[ENTER] Read")) << session->Screen();
  EXPECT_EQ(RowWith(*session, "Re: weather").find("<<NEW>>") != std::string::npos, true) << session->Screen();
  EXPECT_EQ(RowWith(*session, "Weather").find("<<NEW>>"), std::string::npos) << session->Screen();
  EXPECT_NE(RowWith(*session, "Dan Day").find(">"), std::string::npos) << session->Screen();
  EXPECT_TRUE(RowWith(*session, "Bob Jones").empty()) << session->Screen();  // his deleted 7 is not there
  session->Type("n\r");  // the next line, 8, read
  ASSERT_TRUE(session->WaitForText("Text of message 8.")) << session->Screen();
  session->Type("q");
  ASSERT_TRUE(session->WaitForText("LRM to 8")) << session->Screen();
  session->WaitForText("\x01never\x01", 1500);
  // Everything Ann may read up to 8 is read: the pointer passes the private
  // 6 and the deleted 7.
  EXPECT_EQ(LastRead(), 8);
  session->Type("qy");
  EXPECT_EQ(session->WaitForExit(), 0);
}

// From the reader of plain numbers: "]" follows the thread wherever its
// messages lie, and the index's "T" opens the conference by thread.
TEST_F(ThreadSession, StepsFromTheReaderAndTheIndex) {
  auto session = Start();
  session->Type("r");
  ASSERT_TRUE(session->WaitForText("Text of message 2.")) << session->Screen();
  session->Type("]");
  ASSERT_TRUE(session->WaitForText("Text of message 4.")) << session->Screen();
  EXPECT_NE(session->Row(6).find("Thread: 2 of 3"), std::string::npos) << session->Row(6);
  session->Type("i");
  ASSERT_TRUE(session->WaitForText("When Left")) << session->Screen();
  session->Type("t");
  ASSERT_TRUE(session->WaitForText("Started by")) << session->Screen();
  session->Type("\r");  // the marked thread's list (Weather, where the reader was)
  ASSERT_TRUE(session->WaitForText("[ENTER] Read")) << session->Screen();
  EXPECT_FALSE(RowWith(*session, "Dan Day").empty()) << session->Screen();
  session->Type("q");  // back to the threads
  ASSERT_TRUE(session->WaitForText("Started by")) << session->Screen();
  session->Type("q");  // back to the index
  ASSERT_TRUE(session->WaitForText("When Left")) << session->Screen();
  session->Type("s");
  ASSERT_TRUE(session->WaitForText("Text of message 4.")) << session->Screen();
  session->Type("qqy");
  EXPECT_EQ(session->WaitForExit(), 0);
  // Read 2 and 4 only: the pointer (at 2) stops short of the unread 3.
  EXPECT_EQ(LastRead(), 2);
}

}  // namespace
