/*
 * Checks the conference entry rule and the privileged-level text, then, on real files in a
 * temporary directory, loading the caller's conference list, entering a conference at its
 * last-read message, moving the last-read pointer, and listing each conference's last message. The
 * fixture resets the global settings, drop-file data, conference list, current conference and
 * terminal before each test. It writes SFMCONF.DAT from encoded Conference records and builds each
 * conference's SFMSG0n .PTR, .IDX, .DAT and .LMR files. Tests that check ConferenceList entries
 * call LoadConferenceList first; the tests of LoadConference alone pass it the conference number
 * directly.
 */
#include "msgbase/conferences.h"

#include <gtest/gtest.h>

#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/message_base.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"
#include "terminal/local_console.h"
#include "terminal/local_lines.h"
#include "terminal/screen_model.h"
#include "terminal/terminal.h"
#include "util/program_end.h"
#include "session/conference_loading.h"

namespace {

using namespace msgbase;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Sets only the security fields; the privileged levels default to five zeros.
Conference Make(std::int16_t security, bool exact = false, std::array<std::int16_t, 5> privileged = {}) {
  Conference c;
  c.Security = security;
  c.ExactSecurity = exact;
  c.PrivilegedSecurity = privileged;
  return c;
}

TEST(ConferenceAccess, Rules) {
  struct Case {
    Conference C;
    std::uint16_t Caller;
    std::int16_t Sysop;
    bool May;
  };
  // Each row is a conference, the caller's level, the sysop level and whether MayEnter should
  // admit him; the streamed security and caller level identify a failing row.
  for (const Case& c : std::initializer_list<Case>{
           {Make(20, true), 20, 999, true},
           {Make(10, true), 20, 999, false},
           {Make(10, true), 20, 20, true},                      // a sysop enters anything at or below him
           {Make(10, true, {5, 20, 0, 0, 0}), 20, 999, true},  // a privileged level
           {Make(10), 10, 999, true},
           {Make(10), 9, 999, false},
           {Make(10), 65535, 999, true},                       // the caller's level is unsigned
           {Make(-5), 0, 999, true},                           // a negative level admits everybody
           {Make(1000, false, {100, 0, 0, 0, 0}), 0, 999, true},  // level 0 matches a level not set
           {Make(1000, false, {100, 200, 300, 400, 500}), 0, 999, false},
           {Make(1000), 999, 999, false},                      // the sysop level does not pass a higher one
           {Make(500), 1, -1, false},
       })
    EXPECT_EQ(MayEnter(c.C, c.Caller, c.Sysop), c.May) << c.C.Security << " " << c.Caller;
  // An empty brace list value-initialises all five levels to zero, and they are joined by
  // semicolons with no trailing one.
  EXPECT_EQ(PrivilegedLevelsText({}), "0;0;0;0;0");
  EXPECT_EQ(PrivilegedLevelsText({20, -1, 300, 0, 1000}), "20;-1;300;0;1000");
}

class ConferencesTest : public ::testing::Test {
 protected:
  // The code under test keeps its state in globals (settings, drop data, conference list, current
  // conference, preview flag), so all of it is reset here and the message directory and BBS path
  // are pointed at this test's fresh directory.
  void SetUp() override {
    InitRecordCaches();
    util::ClearFileError();
    config::Settings = {};
    config::Settings.MessageDirectory = dir_.Path().string();
    host::Drop = {};
    host::Drop.BbsPath = dir_.Path().string() + "/";
    host::Drop.UserNumber = 1;
    ConferenceList.clear();
    CurrentConferenceInfo = {};
    PreviewMode = false;
    terminal::ResetTerminal();
    // A local console is started so that later checks can read the screen back through RowText.
    terminal::StartLocalConsole(false);
    terminal::ResetLocalLines();
    terminal::ReleaseLocalLines(terminal::LocalLineTarget::Nowhere);
  }
  // A file error left pending would otherwise leak into the next test.
  void TearDown() override { util::ClearFileError(); }

  // The pairs are taken by value, so setting Name changes only this copy, and records are appended
  // in order: the n-th pair becomes conference n.
  void WriteConferences(std::vector<std::pair<std::string, Conference>> conferences) {
    std::string bytes;
    for (auto& [name, c] : conferences) {
      c.Name = name;
      EncodeConference(c);
      bytes.append(reinterpret_cast<const char*>(c.Raw.data()), c.Raw.size());
    }
    WriteFile(dir_ / "SFMCONF.DAT", bytes);
  }

  // Conference n with the given message numbers and user 1's LMR.
  std::string Base(int n) { return dir_ / ("SFMSG0" + std::to_string(n)); }

  // .DAT stays empty, so the messages have headers and index entries but no text. Each user has a
  // 4-byte .LMR record and user 1's is the second, so only bytes 4 and 5 are set, low byte first;
  // bytes 6 and 7 stay zero. For example, lmr 1000 (0x03E8) gives byte 4 = 0xE8 and byte 5 = 0x03.
  void WriteMessages(int n, const std::vector<std::int32_t>& numbers, std::int32_t lmr) {
    std::string base = Base(n);
    std::string ptr, idx;
    for (std::int32_t number : numbers) {
      MessageHeader h;
      h.MessageNumber = number;
      h.Subject = "Message " + std::to_string(number);
      EncodeHeader(h);
      ptr.append(reinterpret_cast<const char*>(h.Raw.data()), h.Raw.size());
      auto entry = EncodeIndexEntry({0, 0, number, number});
      idx.append(reinterpret_cast<const char*>(entry.data()), entry.size());
    }
    WriteFile(base + ".PTR", ptr);
    WriteFile(base + ".IDX", idx);
    WriteFile(base + ".DAT", "");
    std::string lmr8(8, '\0');
    lmr8[4] = static_cast<char>(lmr & 0xFF);
    lmr8[5] = static_cast<char>(lmr >> 8 & 0xFF);
    WriteFile(base + ".LMR", lmr8);
  }

  // Reads back the same two bytes WriteMessages set; the file must be at least six bytes long.
  std::int32_t LmrOnDisk(int n) {
    std::string bytes = ReadFile(Base(n) + ".LMR");
    return static_cast<unsigned char>(bytes[4]) | static_cast<unsigned char>(bytes[5]) << 8;
  }

  testsupport::TempDir dir_;
  testsupport::FakeClock clock_{36000};
};

TEST_F(ConferencesTest, ListHoldsWhatTheCallerMayEnterInHisOrder) {
  Conference readOnly = Make(0);
  readOnly.MsgEntrySecurity = 100;
  readOnly.AliasConference = true;
  // The five conferences are numbered 1 to 5 in file order. A caller at level 10 may enter zeta
  // (0), Alpha (0) and beta (10), but neither Sysop (999) nor Gamma (20), which leaves 1, 3 and 4.
  WriteConferences({{"zeta", Make(0)}, {"Sysop", Make(999)}, {"Alpha", readOnly}, {"beta", Make(10)}, {"Gamma", Make(20)}});
  host::Drop.SecurityLevel = 10;
  LoadConferenceList(false);
  std::vector<int> numbers;
  for (const auto& e : ConferenceList) numbers.push_back(e.Number);
  EXPECT_EQ(numbers, (std::vector<int>{1, 3, 4}));
  // Conference 3 is the one given a message-entry level of 100, above the caller's 10; beta keeps
  // the default.
  EXPECT_TRUE(ConferenceIsReadOnly(3));
  EXPECT_FALSE(ConferenceIsReadOnly(4));
  EXPECT_TRUE(ConferenceIsAlias(3));
  // Positions are 1-based places in the list: conference 4 is third after 1 and 3.
  EXPECT_EQ(ConferencePosition(4), 3);
  EXPECT_EQ(ConferencePosition(2), 4);  // not listed: count + 1
  EXPECT_FALSE(ConferenceInList(2));

  SortConferenceList(true);  // by name, byte order: capitals first
  std::vector<std::string> names;
  for (const auto& e : ConferenceList) names.push_back(e.Name);
  // 'A' (0x41) sorts before 'b' and 'z', so a capital comes first.
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "zeta"}));
  // Sorting with false restores number order.
  SortConferenceList(false);
  EXPECT_EQ(ConferenceList.front().Number, 1);
  // Gamma is not in the list (level 20 is above the caller's), yet its name is still returned by
  // number.
  EXPECT_EQ(ConferenceNameOf(5), "Gamma");
}

// With 1200 conferences open to everyone, the list must hold them all and keep numbering up to
// 1200.
TEST_F(ConferencesTest, ListGrowsPastAThousand) {
  std::vector<std::pair<std::string, Conference>> many;
  for (int i = 0; i < 1200; ++i) many.push_back({"C" + std::to_string(i), Make(0)});
  WriteConferences(many);
  LoadConferenceList(false);
  EXPECT_EQ(ConferenceList.size(), 1200u);
  EXPECT_EQ(ConferenceList.back().Number, 1200);
}

TEST_F(ConferencesTest, LoadConferencePositionsAtTheLastRead) {
  struct Case {
    std::vector<std::int32_t> Numbers;
    std::int32_t Lmr;
    std::int32_t Position;
  };
  // Position is the 1-based place of the message the caller lands on. In the fourth row, with
  // numbers 1, 2, 5, 8 and 9 and a last read of 6, the first number above 6 is 8, in place 4.
  for (const Case& c : std::initializer_list<Case>{
           {{1, 2, 3, 4, 5}, 3, 3},     // on the last-read message itself
           {{1, 2, 3, 4, 5}, 0, 1},
           {{1, 2, 3, 4, 5}, 99, 5},    // all read: on the last
           {{1, 2, 5, 8, 9}, 6, 4},     // the first numbered above it
           {{}, 0, 1},                   // empty conference
       }) {
    // Each pass overwrites conference 2's files, so the cases do not affect each other.
    WriteMessages(2, c.Numbers, c.Lmr);
    session::LoadConference(2);
    EXPECT_EQ(CurrentConferenceInfo.Position, c.Position) << c.Lmr;
    EXPECT_EQ(CurrentConferenceInfo.LastRead, c.Lmr);
    EXPECT_EQ(CurrentConferenceInfo.HighMessage, c.Numbers.empty() ? 0 : c.Numbers.back());
    // The header loaded is the one at Position, or a zero number for an empty conference.
    EXPECT_EQ(MessageBase.CurrentHeader.MessageNumber, c.Numbers.empty() ? 0 : c.Numbers[static_cast<std::size_t>(c.Position - 1)]);
  }
}

TEST_F(ConferencesTest, LastReadOnlyMovesForward) {
  WriteConferences({{"one", Make(0)}, {"two", Make(0)}});
  LoadConferenceList(false);
  WriteMessages(2, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 7);
  session::LoadConference(2);
  // 6 is below the stored 7, so the file keeps 7.
  session::UpdateLastRead(6);
  EXPECT_EQ(LmrOnDisk(2), 7);
  // 9 is higher, so it reaches the file and both in-memory copies: the current conference and the
  // list entry for conference 2.
  session::UpdateLastRead(9);
  EXPECT_EQ(LmrOnDisk(2), 9);
  EXPECT_EQ(CurrentConferenceInfo.LastRead, 9);
  EXPECT_EQ(ConferenceList[1].LastRead, 9);
  EXPECT_NE(terminal::RowText(7).find("Updating Conference#2 LRM to 9"), std::string::npos);

  // In preview mode nothing is written, even though 12 is a forward move.
  PreviewMode = true;
  session::UpdateLastRead(12);
  EXPECT_EQ(LmrOnDisk(2), 9);
}

TEST_F(ConferencesTest, ListLastMessages) {
  WriteConferences({{"one", Make(0)}, {"two", Make(0)}});
  LoadConferenceList(false);
  // 1234 and 1000 both fit the two LMR bytes WriteMessages stores.
  WriteMessages(1, {1234}, 1000);
  WriteMessages(2, {}, 0);
  session::ListLastMessages();
  EXPECT_EQ(ConferenceList[0].LastMessageNumber, 1234);
  EXPECT_EQ(ConferenceList[0].LastRead, 1000);
  EXPECT_EQ(ConferenceList[1].LastMessageNumber, 0);
  std::string screen;
  for (int y = 1; y <= 25; ++y) screen += terminal::RowText(y);
  // The screen shows message numbers with thousands separators.
  EXPECT_NE(screen.find("Last message in conference #1 is message number 1,234"), std::string::npos);
  EXPECT_NE(screen.find("     --- LMR  = 1,000"), std::string::npos);

  // A user with no record in a conference's .LMR reads 0 there.
  WriteFile(Base(1) + ".LMR", std::string(4, '\x07'));
  // A short .LMR reads as 0 for the missing user.
  session::ListLastMessages();
  EXPECT_EQ(ConferenceList[0].LastRead, 0);

  // With no .LMR file at all the listing fails fatally instead of reading 0.
  std::filesystem::remove(Base(2) + ".LMR");
  EXPECT_THROW(session::ListLastMessages(), util::FatalError);
}

// Joining after a conference was made leaves a user without an .LMR record
// there: he enters it at its first message, and no error ends his session.
TEST_F(ConferencesTest, UserWithoutLastReadRecordStartsAtTheFirstMessage) {
  WriteMessages(2, {1, 2, 3}, 0);
  WriteFile(Base(2) + ".LMR", std::string(4, '\x02'));  // user 0 only
  // A last-read value left in the message base from elsewhere must not carry over into a
  // conference where the user has no record.
  MessageBase.CurrentLastRead = 2;                      // left from another conference
  session::LoadConference(2);
  EXPECT_EQ(CurrentConferenceInfo.LastRead, 0);
  EXPECT_EQ(CurrentConferenceInfo.Position, 1);
  // No file error is left pending to end the session.
  EXPECT_EQ(util::PendingFileError(), 0);
}

}  // namespace
