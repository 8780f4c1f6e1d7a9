// The conference screens driven in-process: the caller's list, the status
// report, the reading queue's list and matrix, and the sysop's editor.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <set>

#include "support/reader_fixture.h"
#include "conferences/conference_config.h"
#include "conferences/conference_selection.h"
#include "conferences/reading_queue.h"

namespace {

using namespace conferences;
using msgbase::InReadingQueue;
using msgbase::QueueOffers;
using msgbase::SetReadingQueue;

msgbase::Conference MakeConference(const std::string& name, std::int16_t security = 0, bool exact = false,
                                   std::array<std::int16_t, 5> privileged = {}) {
  msgbase::Conference c;
  c.Name = name;
  c.Security = security;
  c.ExactSecurity = exact;
  c.PrivilegedSecurity = privileged;
  return c;
}

TEST(ReadingQueue, BitsOfTheHostRecord) {
  msgbase::HostUser user;
  EXPECT_TRUE(InReadingQueue(user, 1));  // always, whatever its bit
  SetReadingQueue(user, 1, false);
  EXPECT_TRUE(InReadingQueue(user, 1));
  EXPECT_EQ(user.ConferenceFlags[0], 0);  // its bit is never touched
  for (int c : {2, 8, 9, 57, 784}) {
    EXPECT_FALSE(InReadingQueue(user, c)) << c;
    SetReadingQueue(user, c, true);
    EXPECT_TRUE(InReadingQueue(user, c)) << c;
  }
  EXPECT_EQ(user.ConferenceFlags[0], 0x82);   // conferences 2 and 8
  EXPECT_EQ(user.ConferenceFlags[1], 0x01);   // conference 9
  EXPECT_EQ(user.ConferenceFlags[7], 0x01);   // conference 57
  EXPECT_EQ(user.ConferenceFlags[97], 0x80);  // conference 784, the last bit
  SetReadingQueue(user, 8, false);
  EXPECT_EQ(user.ConferenceFlags[0], 0x02);
  EXPECT_FALSE(InReadingQueue(user, 785));  // past the flags
}

TEST(ReadingQueue, WhichConferencesAreOffered) {
  struct Case {
    msgbase::Conference C;
    std::int16_t Record;
    std::uint16_t Caller;
    bool Offered;
  };
  config::Settings = {};  // sysop level 999
  for (const Case& c : std::initializer_list<Case>{
           {MakeConference("", 20, true), 20, 10, true},
           {MakeConference("", 20, true), 30, 10, false},   // exact, another level
           {MakeConference("", 20, true), 999, 10, true},   // a sysop-level record
           {MakeConference("", 1000, true), 999, 10, false},
           {MakeConference("", 20, true, {50, 0, 0, 0, 0}), 30, 50, true},   // the caller's own level is privileged
           {MakeConference("", 20, true, {30, 0, 0, 0, 0}), 30, 50, false},  // the record's level is not asked
           {MakeConference("", 10), 10, 1, true},
           {MakeConference("", 10), -5, 1, false},          // signed: a negative record level is low
           {MakeConference("", -10), -5, 1, true},
           {MakeConference("", 10), -5, 0, true},           // a caller of level 0 matches levels not set
       }) {
    host::Drop.SecurityLevel = c.Caller;
    EXPECT_EQ(QueueOffers(c.C, c.Record), c.Offered) << c.C.Security << " " << c.Record;
  }
}

TEST(ConferenceSummary, SubjectCutToTheLine) {
  // 987 (3) + a 20-character name + a 15-character name: 13 characters left.
  std::string subject(40, 's');
  EXPECT_EQ(SummarySubject(987, std::string(20, 'f'), std::string(15, 't'), subject), std::string(13, 's') + "...");
  EXPECT_EQ(SummarySubject(987, "Bob", "All", "Short"), "Short");
  EXPECT_EQ(SummarySubject(1, std::string(60, 'f'), "", "Gone"), "...");
}

class ConferenceScreens : public ReaderTest {
 protected:
  void WriteConferences(const std::vector<msgbase::Conference>& list) {
    std::string bytes;
    for (msgbase::Conference c : list) {
      msgbase::EncodeConference(c);
      bytes.append(reinterpret_cast<const char*>(c.Raw.data()), c.Raw.size());
    }
    testsupport::WriteFile(dir_ / "SFMCONF.DAT", bytes);
  }
  // n conferences named so that the name order is the reverse of the number
  // order, each with an empty base.
  void ManyConferences(int n) {
    std::vector<msgbase::Conference> list;
    for (int i = 1; i <= n; ++i) {
      list.push_back(MakeConference("Topic " + std::string(1, static_cast<char>('z' - i / 26)) +
                                    std::string(1, static_cast<char>('z' - i % 26))));
      WriteMessages(i, {}, 0);
    }
    WriteConferences(list);
    msgbase::LoadConferenceList(false);
  }
  // The row whose second column carries the list's mark.
  static int MarkedRow() {
    for (int y = 2; y <= 23; ++y)
      if (terminal::RowText(y)[1] == '>') return y;
    return 0;
  }
  std::string Base(int n) const {
    std::string number = std::to_string(n);
    if (number.size() < 2) number = "0" + number;
    return dir_ / ("SFMSG" + number);
  }
};

TEST_F(ConferenceScreens, ListOpensOnThePageOfTheCurrentConference) {
  ManyConferences(43);
  line_.Type("s");
  EXPECT_EQ(SelectConference(21), 21);
  EXPECT_EQ(MarkedRow(), 22);  // the 21st row of the first page
  EXPECT_EQ(LocalRow(2).substr(0, 3), "a  ");
  EXPECT_EQ(LocalRow(2).substr(3, 8), "Topic zy");
  EXPECT_NE(LocalRow(2).find("[01]   Local  Priv/Pub"), std::string::npos) << LocalRow(2);
  EXPECT_EQ(PickedConferenceName, msgbase::ConferenceList[20].Name);
  EXPECT_EQ(LocalRow(24).substr(0, 16), "[A]lpha [G]oto I");
}

// The new-message count comes from two numbers in files: a pointer past the
// last message shows nothing (it showed "-2"), and extreme values neither
// overflow nor wrap.
TEST_F(ConferenceScreens, NewMessageCountsFromAnyFileValues) {
  ManyConferences(4);
  struct Case {
    std::int32_t Last, Read;
    const char* Shown;
  };
  // The widest count runs into the screen's last column: its first twelve
  // characters show.
  const Case cases[] = {{10, 3, "7"}, {5, 7, ""}, {INT32_MAX, -1, "2,147,483,64"}, {INT32_MAX, INT32_MIN, "2,147,483,64"}};
  for (std::size_t i = 0; i < 4; ++i) {
    msgbase::ConferenceList[i].LastMessageNumber = cases[i].Last;
    msgbase::ConferenceList[i].LastRead = cases[i].Read;
  }
  line_.Type("s");
  SelectConference(1);
  for (std::size_t i = 0; i < 4; ++i) {
    std::string row = LocalRow(static_cast<int>(i) + 2);
    std::string tail = row.substr(row.rfind(' ', row.find_last_not_of(' ')) + 1);
    tail.erase(tail.find_last_not_of(' ') + 1);
    if (*cases[i].Shown == 0) EXPECT_NE(tail.find_first_of("0123456789-"), 0u) << row;
    else EXPECT_EQ(tail, cases[i].Shown) << row;
  }
}

TEST_F(ConferenceScreens, NextOnTheLastRowTurnsThePage) {
  ManyConferences(43);
  line_.Type("nn" "s");  // to row 22, then past it
  EXPECT_EQ(SelectConference(21), 23);
  EXPECT_EQ(MarkedRow(), 3);  // the second row of the new page
  EXPECT_EQ(LocalRow(2).substr(0, 1), "a");
  EXPECT_NE(LocalRow(2).find("[22]"), std::string::npos);
  line_.Type("pps");  // back over the top row turns back
  EXPECT_EQ(SelectConference(23), 21);
  EXPECT_EQ(MarkedRow(), 22);
  line_.Type("fbbs");  // a page on (the mark to its top), then back: still on that page
  EXPECT_EQ(SelectConference(5), 22);
}

TEST_F(ConferenceScreens, AlphaKeepsTheConferenceAndItsPage) {
  ManyConferences(43);
  line_.Type("a" "s");
  EXPECT_EQ(SelectConference(21), 21);
  EXPECT_TRUE(users::Profiles.CurrentProfile.ConfSortByName);
  // In name order conference 21 stands at position 23: the second page.
  EXPECT_EQ(msgbase::ConferencePosition(21), 23);
  EXPECT_EQ(MarkedRow(), 3);
  EXPECT_NE(LocalRow(3).find("[21]"), std::string::npos);
}

TEST_F(ConferenceScreens, GotoOnlyMovesToAListedConference) {
  ManyConferences(43);
  line_.Type("g" "99\r" "s");
  EXPECT_EQ(SelectConference(21), 21);
  line_.Type("g" "\x05" "40\r" "s");
  EXPECT_EQ(SelectConference(21), 40);
  EXPECT_EQ(MarkedRow(), 40 - 22 + 2);
  // Q does nothing: only S or R picks.
  line_.Type("q" "n" "r");
  EXPECT_EQ(SelectConference(1), 2);
}

TEST_F(ConferenceScreens, StartingConferenceNotInTheListOpensOnTheFirst) {
  ManyConferences(3);
  line_.Type("s");
  EXPECT_EQ(SelectConference(77), 1);
}

TEST_F(ConferenceScreens, StatusShowsTheLastMessagesClamped) {
  WriteConferences({MakeConference("Only")});
  std::vector<TestMessage> messages(12);
  WriteMessages(1, messages, 0);
  Enter(1);
  msgbase::CurrentConferenceInfo.Position = 10;
  config::Settings.ShowLastCount = 10;
  ShowConferenceStatus();
  EXPECT_EQ(config::Settings.ShowLastCount, 7);  // stored clamped
  EXPECT_EQ(LocalRow(13), "The last message you read was:");
  EXPECT_EQ(LocalRow(14), "Msg #10 from Bob Jones to All about \"Subject 10\".");
  EXPECT_EQ(LocalRow(16), "The last 7 messages in this conference are:");
  EXPECT_EQ(LocalRow(17), "Msg #6 from Bob Jones to All about \"Subject 6\".");
  EXPECT_EQ(LocalRow(23), "Msg #12 from Bob Jones to All about \"Subject 12\".");
  EXPECT_EQ(terminal::CellAt(1, 21).Attr >> 4, config::Settings.ColorBack2);  // the reader's message stands out

  config::Settings.ShowLastCount = 1;
  ShowConferenceStatus();
  EXPECT_EQ(config::Settings.ShowLastCount, 3);
}

TEST_F(ConferenceScreens, ExpertStatusNamesTheConferenceKind) {
  msgbase::Conference c = MakeConference("Net");
  c.Netmail = c.AllowNetRoute = c.PublicOnly = true;
  c.MsgEntrySecurity = 50;
  c.NetConferenceId = "FIDO.TEST";
  WriteConferences({c});
  WriteMessages(1, {{}}, 0);
  Enter(1);
  users::Profiles.CurrentProfile.ExpertMode = true;
  ShowConferenceStatus();
  EXPECT_EQ(LocalRow(10), "Conference Status: <Read-Only> <Public-Only> <Net-Mail> <Routing>");
  EXPECT_EQ(LocalRow(11), "  Network ID Name: FIDO.TEST");
}

TEST_F(ConferenceScreens, QueueListTogglesAndKeepsConferenceOne) {
  WriteConferences({MakeConference("First"), MakeConference("Second"), MakeConference("Closed", 500)});
  msgbase::LoadConferenceList(false);
  msgbase::HostUser user;
  user.UserSecurity = 10;
  line_.Type("s" "n" "s" "q");
  AlterQueueList(user);
  EXPECT_TRUE(InReadingQueue(user, 1));
  EXPECT_TRUE(InReadingQueue(user, 2));
  EXPECT_NE(LocalRow(2).find("Queued"), std::string::npos);
  EXPECT_NE(LocalRow(3).find("[02]   Local  Priv/Pub  Queued"), std::string::npos) << LocalRow(3);
  EXPECT_EQ(LocalRow(4), "");  // conference 3 is not offered
  EXPECT_EQ(LocalRow(1).substr(0, 21), "Alter Conf. Queue    ");

  // Run as a menu extension, the caller's own record is not his to edit.
  session::Session.MenuExtension = true;
  user.LogonName = "ANN LEE";
  line_.Type("\r");
  AlterQueueList(user);
  EXPECT_NE(line_.Take().find("VOREK is being run from a menu extension, or ME option enabled."), std::string::npos);
  user.LogonName = "Eve Adams";  // a sysop editing somebody else is not refused
  line_.Type("n" "s" "q");
  AlterQueueList(user);
  EXPECT_FALSE(InReadingQueue(user, 2));
}

TEST_F(ConferenceScreens, MatrixCellsAndTheAlterDialogue) {
  std::vector<msgbase::Conference> list;
  for (int i = 1; i <= 60; ++i) list.push_back(MakeConference("Conf " + std::to_string(i), i == 58 ? 900 : 0));
  WriteConferences(list);
  msgbase::LoadConferenceList(false);
  msgbase::HostUser user;
  user.LogonName = "Bob Jones";
  user.UserSecurity = 10;
  SetReadingQueue(user, 50, true);
  EXPECT_EQ(MatrixRow(57), 6);
  EXPECT_EQ(MatrixColumn(57), 18);
  EXPECT_EQ(MatrixColumn(50), 10);
  line_.Type("a" "57\r" "y" "a" "0\r" "a" "1\r" "\r" "a" "58\r" "\r" "q");
  AlterQueueMatrix(user);
  EXPECT_TRUE(InReadingQueue(user, 57));
  EXPECT_EQ(LocalRow(1), "User Queue Sub-Menu: Bob Jones");
  EXPECT_EQ(terminal::RowText(5).substr(10, 1), "R");   // conference 1
  EXPECT_EQ(terminal::RowText(6).substr(9, 1), "X");    // 50, queued
  EXPECT_EQ(terminal::RowText(6).substr(17, 1), "X");   // 57, now queued
  EXPECT_EQ(terminal::RowText(6).substr(18, 1), " ");   // 58, not offered
  EXPECT_EQ(terminal::RowText(6).substr(19, 1), ".");   // 59
  std::string sent = line_.Take();
  EXPECT_NE(sent.find("Alter which conf? [0=QUIT,1..60]: "), std::string::npos);
  EXPECT_NE(sent.find("Belong to conference #57 \"Conf 57\"? "), std::string::npos);
  EXPECT_NE(sent.find("It is required that you belong to conference #1."), std::string::npos);
  EXPECT_NE(sent.find("Security is to low for that conference."), std::string::npos);
}

TEST_F(ConferenceScreens, AppendInheritsTheShownConference) {
  msgbase::Conference net = MakeConference("Net Mail", 20);
  net.Netmail = true;
  net.MsgEntrySecurity = 50;
  net.MaxMsgLength = 77;
  net.PrivilegedSecurity = {5, 6, 7, 8, 9};
  std::vector<msgbase::Conference> list;
  for (int i = 1; i <= 6; ++i) list.push_back(i == 6 ? net : MakeConference("C" + std::to_string(i)));
  WriteConferences(list);
  for (int i = 1; i <= 6; ++i) WriteMessages(i, {{}}, 0);
  testsupport::WriteFile(Base(6) + ".LMR", std::string(3 * 4, '\0'));  // three users know it
  host::Drop.SecurityLevel = 999;
  Enter(6);
  line_.Type("a" "q");
  ConfigureConferences();
  ASSERT_EQ(msgbase::ConferenceCount(), 7u);
  msgbase::ReadConference(7);
  const msgbase::Conference& added = msgbase::MessageBase.CurrentConference;
  EXPECT_EQ(added.Name, "Untitled Message Conference");
  EXPECT_EQ(added.Security, 1000);
  EXPECT_FALSE(added.Netmail);
  EXPECT_EQ(added.MsgEntrySecurity, 50);
  EXPECT_EQ(added.MaxMsgLength, 77);
  EXPECT_EQ(added.PrivilegedSecurity, (std::array<std::int16_t, 5>{}));
  for (const char* extension : {".PTR", ".IDX", ".DAT"}) EXPECT_EQ(testsupport::ReadFile(Base(7) + extension), "");
  EXPECT_EQ(testsupport::ReadFile(Base(7) + ".LMR"), std::string(12, '\0'));
  EXPECT_EQ(msgbase::CurrentConferenceInfo.Number, 7);  // left where the editor was
  EXPECT_EQ(util::PendingFileError(), 0);
}

// Two sysops appending at the same moment get two conferences, each with
// its own new files; message base files that exist already are never
// truncated: the append is refused and nothing is written.
TEST_F(ConferenceScreens, AppendsAreSerialisedAndNeverTruncate) {
  WriteConferences({MakeConference("One")});
  WriteMessages(1, {{}}, 0);
  constexpr int Rounds = 5;
  for (int round = 0; round < Rounds; ++round) {
    std::vector<pid_t> children;
    for (int p = 0; p < 2; ++p) {
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        msgbase::InitRecordCaches();
        msgbase::SelectConferenceFile(dir_.Path().string() + "/SFMCONF");
        msgbase::MessageBase.CurrentConference = MakeConference("Round " + std::to_string(round) + " by " + std::to_string(p));
        std::int32_t number = 0;
        std::string existing;
        platform::DosError error = msgbase::AppendConferenceRecord(number, existing);
        // Each writes a byte into its own new .PTR: a truncation by the other would lose it.
        if (error == platform::DosOk)
          error = platform::WriteWholeFile(msgbase::ConferenceBasePath(number) + ".PTR", std::string(1, static_cast<char>('a' + p)));
        _exit(error);
      }
      children.push_back(child);
    }
    for (pid_t child : children) {
      int status = 0;
      waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
  }
  msgbase::SelectConferenceFile(dir_.Path().string() + "/SFMCONF");
  ASSERT_EQ(msgbase::ConferenceCount(), 1u + 2 * Rounds);
  std::set<std::string> names;
  for (int n = 2; n <= 1 + 2 * Rounds; ++n) {
    msgbase::ReadConference(n);
    names.insert(msgbase::MessageBase.CurrentConference.Name);
    EXPECT_EQ(testsupport::ReadFile(platform::ResolvePath(msgbase::ConferenceBasePath(n) + ".PTR")).size(), 1u) << n;
  }
  EXPECT_EQ(names.size(), 2u * Rounds);

  // A stale .IDX of a conference that is not in the file any more.
  const int next = 2 + 2 * Rounds;
  std::string path = dir_ / ("SFMSG" + std::to_string(next) + ".IDX");
  testsupport::WriteFile(path, "keep me");
  std::int32_t number = 0;
  std::string existing;
  EXPECT_EQ(msgbase::AppendConferenceRecord(number, existing), platform::DosFileExists);
  EXPECT_EQ(existing, dir_.Path().string() + "/SFMSG" + std::to_string(next) + ".IDX");
  EXPECT_EQ(testsupport::ReadFile(path), "keep me");
  EXPECT_FALSE(std::filesystem::exists(dir_ / ("SFMSG" + std::to_string(next) + ".PTR")));
  EXPECT_EQ(msgbase::ConferenceCount(), 1u + 2 * Rounds);
}

TEST_F(ConferenceScreens, EditorWrapsAndWritesOnEveryMove) {
  WriteConferences({MakeConference("One"), MakeConference("Two"), MakeConference("Three")});
  for (int i = 1; i <= 3; ++i) WriteMessages(i, {}, 0);
  host::Drop.SecurityLevel = 999;
  Enter(1);
  line_.Type("n" "[" "c" "]" "#" "\x05" "2\r" "m" "\x05" "Renamed\r" "s" "\x05" "1001\r" "\x05" "300\r" "q");
  ConfigureConferences();
  msgbase::ReadConference(1);
  EXPECT_TRUE(msgbase::MessageBase.CurrentConference.Netmail);  // written on "["
  msgbase::ReadConference(3);
  EXPECT_TRUE(msgbase::MessageBase.CurrentConference.CanDelete);  // "[" from 1 went to 3; written on "]"
  msgbase::ReadConference(2);
  EXPECT_EQ(msgbase::MessageBase.CurrentConference.Name, "Renamed");
  EXPECT_EQ(msgbase::MessageBase.CurrentConference.Security, 300);  // 1001 was out of range
  EXPECT_EQ(msgbase::CurrentConferenceInfo.Number, 2);
}

// The carrier drops right after a flag is switched: the record is still
// written.
TEST_F(ConferenceScreens, FlagSwitchedThenCarrierLostIsWritten) {
  struct DroppingLine : testsupport::FakeCallerLine {
    bool CarrierDetected() override { return !Incoming.empty(); }
  } line;
  WriteConferences({MakeConference("One")});
  WriteMessages(1, {}, 0);
  host::Drop.SecurityLevel = 999;
  Enter(1);
  terminal::SetCallerLine(&line);
  line.Type("w");
  ConfigureConferences();
  terminal::SetCallerLine(&line_);
  EXPECT_TRUE(terminal::Term.SessionEnded);
  msgbase::InitRecordCaches();
  msgbase::SelectConferenceFile(dir_.Path().string() + "/SFMCONF");
  msgbase::ReadConference(1);
  EXPECT_TRUE(msgbase::MessageBase.CurrentConference.MarkAsSent);
}

}  // namespace
