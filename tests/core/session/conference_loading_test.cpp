// Entering a conference and moving its last-read pointer as the caller
// sees it: the message base's work and the lines that tell him.
#include "session/conference_loading.h"

#include <gtest/gtest.h>

#include "support/conferences_fixture.h"
#include "support/fake_clock.h"
#include "terminal/local_console.h"
#include "terminal/local_lines.h"
#include "terminal/screen_model.h"
#include "terminal/terminal.h"

namespace {

using namespace msgbase;
using testsupport::WriteFile;

class ConferenceLoading : public testsupport::ConferencesTest {
 protected:
  void SetUp() override {
    ConferencesTest::SetUp();
    terminal::ResetTerminal();
    terminal::StartLocalConsole(false);
    terminal::ResetLocalLines();
    terminal::ReleaseLocalLines(terminal::LocalLineTarget::Nowhere);
  }
  testsupport::FakeClock clock_{36000};
};

TEST_F(ConferenceLoading, LoadConferencePositionsAtTheLastRead) {
  struct Case {
    std::vector<std::int32_t> Numbers;
    std::int32_t Lmr;
    std::int32_t Position;
  };
  for (const Case& c : std::initializer_list<Case>{
           {{1, 2, 3, 4, 5}, 3, 3},     // on the last-read message itself
           {{1, 2, 3, 4, 5}, 0, 1},
           {{1, 2, 3, 4, 5}, 99, 5},    // all read: on the last
           {{1, 2, 5, 8, 9}, 6, 4},     // the first numbered above it
           {{}, 0, 1},                   // empty conference
       }) {
    WriteMessages(2, c.Numbers, c.Lmr);
    session::LoadConference(2);
    EXPECT_EQ(CurrentConferenceInfo.Position, c.Position) << c.Lmr;
    EXPECT_EQ(CurrentConferenceInfo.LastRead, c.Lmr);
    EXPECT_EQ(CurrentConferenceInfo.HighMessage, c.Numbers.empty() ? 0 : c.Numbers.back());
    EXPECT_EQ(MessageBase.CurrentHeader.MessageNumber, c.Numbers.empty() ? 0 : c.Numbers[static_cast<std::size_t>(c.Position - 1)]);
  }
}

TEST_F(ConferenceLoading, LastReadOnlyMovesForward) {
  WriteConferences({{"one", Conference{}}, {"two", Conference{}}});
  LoadConferenceList(false);
  WriteMessages(2, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 7);
  session::LoadConference(2);
  session::UpdateLastRead(6);
  EXPECT_EQ(LmrOnDisk(2), 7);
  session::UpdateLastRead(9);
  EXPECT_EQ(LmrOnDisk(2), 9);
  EXPECT_EQ(CurrentConferenceInfo.LastRead, 9);
  EXPECT_EQ(ConferenceList[1].LastRead, 9);
  EXPECT_NE(terminal::RowText(7).find("Updating Conference#2 LRM to 9"), std::string::npos);

  PreviewMode = true;
  session::UpdateLastRead(12);
  EXPECT_EQ(LmrOnDisk(2), 9);
}

TEST_F(ConferenceLoading, ListLastMessages) {
  WriteConferences({{"one", Conference{}}, {"two", Conference{}}});
  LoadConferenceList(false);
  WriteMessages(1, {1234}, 1000);
  WriteMessages(2, {}, 0);
  session::ListLastMessages();
  EXPECT_EQ(ConferenceList[0].LastMessageNumber, 1234);
  EXPECT_EQ(ConferenceList[0].LastRead, 1000);
  EXPECT_EQ(ConferenceList[1].LastMessageNumber, 0);
  std::string screen;
  for (int y = 1; y <= 25; ++y) screen += terminal::RowText(y);
  EXPECT_NE(screen.find("Last message in conference #1 is message number 1,234"), std::string::npos);
  EXPECT_NE(screen.find("     --- LMR  = 1,000"), std::string::npos);

  // A user with no record in a conference's .LMR reads 0 there.
  WriteFile(Base(1) + ".LMR", std::string(4, '\x07'));
  session::ListLastMessages();
  EXPECT_EQ(ConferenceList[0].LastRead, 0);

  std::filesystem::remove(Base(2) + ".LMR");
  EXPECT_THROW(session::ListLastMessages(), util::FatalError);
}

// Joining after a conference was made leaves a user without an .LMR record
// there: he enters it at its first message, and no error ends his session.
TEST_F(ConferenceLoading, UserWithoutLastReadRecordStartsAtTheFirstMessage) {
  WriteMessages(2, {1, 2, 3}, 0);
  WriteFile(Base(2) + ".LMR", std::string(4, '\x02'));  // user 0 only
  MessageBase.CurrentLastRead = 2;                      // left from another conference
  session::LoadConference(2);
  EXPECT_EQ(CurrentConferenceInfo.LastRead, 0);
  EXPECT_EQ(CurrentConferenceInfo.Position, 1);
  EXPECT_EQ(util::PendingFileError(), 0);
}

}  // namespace
