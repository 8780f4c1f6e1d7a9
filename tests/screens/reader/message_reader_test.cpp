#include "support/reader_fixture.h"
#include "session/session_state.h"

namespace {

using namespace reader;

// A store on another node was killed after its header: the session that
// enters the conference completes the message from its header, so that
// .PTR and .IDX agree and the next store goes on.
TEST_F(ReaderTest, EnteringAConferenceCompletesAHalfStoredMessage) {
  WriteConferenceFile(1);
  WriteMessages(1, {{}, {}, {}}, 0);
  std::string idx = testsupport::ReadFile(Base(1) + ".IDX");
  testsupport::WriteFile(Base(1) + ".IDX", idx.substr(0, 32));
  Enter(1);
  EXPECT_EQ(testsupport::ReadFile(Base(1) + ".IDX"), idx);
  EXPECT_EQ(msgbase::CurrentConferenceInfo.HighMessage, 3);
}

TEST_F(ReaderTest, WhoMaySeeAMessage) {
  struct Case {
    TestMessage M;
    std::string Alias;
    std::uint16_t Security;
    bool May;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{"All", "Bob Jones"}, "", 10, true},
           {{"Eve Adams", "Bob Jones", true}, "", 10, false},   // private between two others
           {{"Ann Lee", "Bob Jones", true}, "", 10, true},      // to her
           {{"Eve Adams", "Ann Lee", true}, "", 10, true},      // from her
           {{"Nightowl", "Bob Jones", true}, "Nightowl", 10, true},  // to her alias
           {{"Eve Adams", "Bob Jones", true}, "", 999, true},   // a sysop
           {{"All", "Ann Lee", false, true}, "", 10, false},    // deleted: not even its author
           {{"All", "Bob Jones", false, true}, "", 999, true},
           {{"", "Bob Jones", true}, "", 10, false},            // an empty alias matches nothing
       }) {
    users::Profiles.CurrentProfile.Alias = c.Alias;
    host::Drop.SecurityLevel = c.Security;
    msgbase::MessageHeader& h = msgbase::MessageBase.CurrentHeader;
    h.To = c.M.To;
    h.From = c.M.From;
    h.Private = c.M.Private;
    h.Deleted = c.M.Deleted;
    EXPECT_EQ(session::MayReadMessage(), c.May) << c.M.To << "/" << c.M.From << " alias " << c.Alias;
  }
}

TEST_F(ReaderTest, PrivateMessageShowsBlankFieldsToOthers) {
  WriteMessages(1, {{"Eve Adams", "Bob Jones", true}}, 0);
  WriteConferenceFile(1);
  Enter(1);
  Read("q");
  EXPECT_EQ(LocalRow(4).substr(9, 13), ">> PRIVATE <<");
  EXPECT_EQ(LocalRow(3), "     TO:" + std::string(42, ' ') + "| <ENTER> next msg  - <P>rev");
  EXPECT_EQ(LocalRow(10), "");
}

TEST_F(ReaderTest, ReceivedIsMarkedOnceAndNotInPreviewOrForAnAlias) {
  WriteConferenceFile(1);
  WriteMessages(1, {{"Ann Lee"}, {"Nightowl"}, {"Ann Lee"}}, 0);
  users::Profiles.CurrentProfile.Alias = "Nightowl";
  Enter(1);
  Read("nnq");
  EXPECT_TRUE(HeaderOnDisk(1, 1).Received);
  EXPECT_FALSE(HeaderOnDisk(1, 2).Received);  // to her alias
  EXPECT_TRUE(HeaderOnDisk(1, 3).Received);

  WriteMessages(1, {{"Ann Lee"}}, 0);
  host::Drop.SecurityLevel = 999;  // a sysop who previews
  Enter(1);
  Read("yq");
  EXPECT_FALSE(HeaderOnDisk(1, 1).Received);
  EXPECT_NE(LocalRow(6).find("<<PREVIEW>>"), std::string::npos);
}

TEST_F(ReaderTest, FirstAndLastMessageNotices) {
  WriteConferenceFile(1);
  WriteMessages(1, {{}, {}}, 0);
  Enter(1);
  long long start = clock_.NowMs;
  Read("pq");
  EXPECT_NE(line_.Take().find("\x1b[7;1H\x1b[K  *** First Message in Conference ***"), std::string::npos);
  EXPECT_GE(clock_.NowMs - start, 2000);
  Read("nnq");
  EXPECT_EQ(msgbase::CurrentConferenceInfo.Position, 2);
  EXPECT_NE(line_.Take().find("  *** Last Message in Conference ***"), std::string::npos);
}

TEST_F(ReaderTest, PagesOfThirteenLines) {
  EXPECT_EQ(PageText(1, 15), "PAGE 1 of 2");
  EXPECT_EQ(PageText(14, 15), "PAGE 2 of 2");
  EXPECT_EQ(PageText(1, 14), "PAGE 1 of 1");
  EXPECT_EQ(PageText(27, 29), "PAGE 3 of 3");

  WriteConferenceFile(1);
  WriteMessages(1, {{"All", "Bob Jones", false, false, false, 14}}, 1);  // 15 loaded lines, already read
  Enter(1);
  Read("q");
  EXPECT_EQ(LocalRow(10), "Line 1 of message 1");
  EXPECT_EQ(LocalRow(23), "Line 14 of message 1");
  EXPECT_EQ(LocalRow(24), "PAGE 1 of 2             | hint1");
  Read(" q");
  EXPECT_EQ(LocalRow(10), "Line 14 of message 1");
  EXPECT_EQ(LocalRow(11), "");
  EXPECT_EQ(LocalRow(24), "PAGE 2 of 2             | hint3");  // a page per hint: 2 was on the reopened first page
}

TEST_F(ReaderTest, HintsRotateOnePerPage) {
  WriteConferenceFile(1);
  WriteMessages(1, {{}, {}, {}, {}, {}, {}}, 0);
  Enter(1);
  std::vector<std::string> hints;
  Read("nnnnnq");
  std::string sent = line_.Take();
  for (std::size_t at = 0; (at = sent.find(" | hint", at)) != std::string::npos; at += 7)
    hints.push_back(sent.substr(at + 3, 5));
  EXPECT_EQ(hints, (std::vector<std::string>{"hint1", "hint2", "hint3", "hint4", "hint0", "hint1"}));
}

TEST_F(ReaderTest, LastReadMovesOnLeavingOnlyWhenHigher) {
  WriteConferenceFile(1);
  std::vector<TestMessage> nine(9);
  WriteMessages(1, nine, 7);
  Enter(1);
  EXPECT_EQ(msgbase::CurrentConferenceInfo.Position, 7);
  Read("nnq");  // reads 7, 8, 9
  EXPECT_EQ(LmrOnDisk(1), 9);
  EXPECT_NE(line_.Take().find("Updating Conference#1 LRM to 9"), std::string::npos);

  WriteMessages(1, nine, 7);
  Enter(1);
  Read("ppq");  // only older ones
  EXPECT_EQ(LmrOnDisk(1), 7);
  EXPECT_EQ(line_.Take().find("Updating Conference#"), std::string::npos);
}

TEST_F(ReaderTest, DeletingOwnMailOnlyAndOnlyOneWay) {
  WriteConferenceFile(1);
  WriteMessages(1, {{"All", "Ann Lee"}, {"All", "Bob Jones"}}, 0);
  Enter(1);
  Read("ddq");
  EXPECT_TRUE(HeaderOnDisk(1, 1).Deleted);  // set, and a second "D" does not clear it
  Read("ndq");
  EXPECT_FALSE(HeaderOnDisk(1, 2).Deleted);  // somebody else's public message

  host::Drop.SecurityLevel = 999;
  Read("n" "pd" "1" "2" "3" "4" "q");  // answers the preview question, then toggles
  msgbase::MessageHeader h = HeaderOnDisk(1, 1);
  EXPECT_FALSE(h.Deleted);
  EXPECT_TRUE(h.Received && h.Private && h.Netmail && h.MsgSent);
}

TEST_F(ReaderTest, SysopFlagKeysDoNothingForOthers) {
  WriteConferenceFile(1);
  WriteMessages(1, {{}}, 0);
  Enter(1);
  Read("1234q");
  msgbase::MessageHeader h = HeaderOnDisk(1, 1);
  EXPECT_FALSE(h.Received || h.Private || h.Netmail || h.MsgSent);
}

// In an empty conference there is no header to write: the sysop's flag
// keys and "D" must leave .PTR and .IDX the same length, or no message could
// ever be stored there again.
TEST_F(ReaderTest, FlagKeysInAnEmptyConferenceWriteNothing) {
  WriteConferenceFile(1);
  WriteMessages(1, {}, 0);
  host::Drop.SecurityLevel = 999;
  Enter(1);
  Read("n" "d1234" "q");
  EXPECT_EQ(testsupport::ReadFile(Base(1) + ".PTR"), "");
  EXPECT_EQ(testsupport::ReadFile(Base(1) + ".IDX"), "");
  EXPECT_EQ(util::PendingFileError(), 0);
}

// A conference made before the caller joined has no .LMR record for him:
// along the queue it counts as nothing read, not as the pointer of the
// conference he came from.
TEST_F(ReaderTest, QueueWalkFindsNewMailWhereTheCallerHasNoPointer) {
  WriteConferenceFile(3);
  host::Drop.UserNumber = 1;
  WriteMessages(1, {{}, {}, {}, {}, {}}, 0);
  testsupport::WriteFile(Base(1) + ".LMR", std::string("\0\0\0\0\x05\0\0\0", 8));  // he read all 5
  WriteMessages(2, {{}, {}}, 0);
  testsupport::WriteFile(Base(2) + ".LMR", std::string(4, '\0'));  // user 0 only
  msgbase::MessageBase.CurrentHostUser.ConferenceFlags[0] = 0x02;   // 2 in the queue
  msgbase::LoadConferenceList(false);
  msgbase::ReadConference(1);
  session::LoadConference(1);
  Read("ny" "q", true);
  EXPECT_EQ(msgbase::CurrentConferenceInfo.Number, 2);
  EXPECT_EQ(util::PendingFileError(), 0);
}

TEST_F(ReaderTest, QueueWalkPassesConferencesWithNothingNew) {
  WriteConferenceFile(3);
  WriteMessages(1, {{}, {}}, 0);
  WriteMessages(2, {{}, {}}, 2);  // last message equals the pointer: nothing new
  WriteMessages(3, {{}, {}, {}}, 1);
  msgbase::MessageBase.CurrentHostUser.ConferenceFlags[0] = 0x06;  // 2 and 3 in the queue
  msgbase::LoadConferenceList(false);
  msgbase::ReadConference(1);
  session::LoadConference(1);
  Read("nny" "q", true);
  EXPECT_EQ(msgbase::CurrentConferenceInfo.Number, 3);
  EXPECT_EQ(LmrOnDisk(1), 2);
}

TEST_F(ReaderTest, SaveMessageToFile) {
  WriteConferenceFile(1);
  WriteMessages(1, {{"All", "Bob Jones", false, false, false, 2}}, 0);
  Enter(1);
  host::Drop.SecurityLevel = 999;
  Read("n" "sy" + (dir_ / "SAVED.TXT") + "\r" "q");
  EXPECT_EQ(testsupport::ReadFile(dir_ / "SAVED.TXT"),
            "Conf: 1 \"Conference 1\"\r\nNumb: 1 [02-03-95 14:05:09]\r\nTo..: All\r\nFrom: Bob Jones\r\n"
            "Subj: Subject 1\r\n\r\nLine 1 of message 1\r\nLine 2 of message 1\r\n\r\n");
}

}  // namespace
