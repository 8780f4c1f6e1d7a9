// The personal mail scan and the personal reader, driven in-process.
#include "reader/personal_mail.h"
#include "session/conference_loading.h"

#include <algorithm>

#include "support/reader_fixture.h"
#include "session/session_state.h"

namespace {

using namespace reader;

class ScanTest : public ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    users::Profiles.CurrentProfile = users::NewProfile("Ann Lee");
    users::Profiles.CurrentProfile.Alias = "Nightowl";
    config::Settings.AllowAlias = true;
  }
  // Conferences 1..n, the first with the given messages, the rest empty.
  void Board(int n, const std::vector<TestMessage>& first, std::int32_t lmr = 0) {
    WriteConferenceFile(n);
    WriteMessages(1, first, lmr);
    for (int c = 2; c <= n; ++c) WriteMessages(c, {}, 0);
    msgbase::LoadConferenceList(false);
    msgbase::ReadConference(1);
    session::LoadConference(1);
    line_.Take();
  }
  std::vector<std::int32_t> FoundRecords() {
    std::vector<std::int32_t> records;
    for (const FoundMessage& f : FoundList) records.push_back(f.Record);
    return records;
  }
};

TEST_F(ScanTest, WhatCountsAsMailToTheCaller) {
  std::vector<TestMessage> messages = {
      {"Ann Lee"},                          // 1: her name
      {"Vorek Sysop"},                      // 2: sysops only
      {"Vorek *"},                          // 3: everybody
      {"Regular User"},                     // 4: her group
      {"Nightowl"},                         // 5: her alias
      {"Ann Lee", "Bob Jones", false, true},         // 6: deleted
      {"Ann Lee", "Bob Jones", false, false, true},  // 7: received
      {"ANN LEE"},                          // 8: another spelling is another name
      {"All"},                              // 9
  };
  struct Case {
    std::uint16_t Security;
    bool AllowAlias;
    std::vector<std::int32_t> Found;
  };
  for (const Case& c : std::initializer_list<Case>{
           {10, true, {1, 3, 4, 5}},
           {999, true, {1, 2, 3, 4, 5}},
           {10, false, {1, 3, 4}},
       }) {
    Board(1, messages, 3);
    host::Drop.SecurityLevel = c.Security;
    config::Settings.AllowAlias = c.AllowAlias;
    ScanPersonalMail();
    EXPECT_EQ(FoundRecords(), c.Found) << c.Security << " " << c.AllowAlias;
    EXPECT_EQ(LastScan.ToYou, c.Found.size());
    EXPECT_EQ(LastScan.Received, 1);
    EXPECT_EQ(LastScan.Scanned, 9);
    EXPECT_EQ(LastScan.New, 6);  // numbered above her pointer, 3
  }
  // The CRCs of her alias and group go into her profile.
  EXPECT_EQ(static_cast<std::uint32_t>(users::Profiles.CurrentProfile.GroupCrc), util::NameCrc("Regular User"));
  EXPECT_EQ(static_cast<std::uint32_t>(users::Profiles.CurrentProfile.AliasCrc), util::NameCrc("Nightowl"));
  std::string sent = line_.Take();
  EXPECT_NE(sent.find("  Msg #1 From \x1b[1;33mBob Jones\x1b[0;35m concerning \""), std::string::npos);
  EXPECT_EQ(LocalRow(2), "Scanning Conference #01 - Conference 1");
}

// The index is decided many entries at a time: hits anywhere in a run, in
// a remainder too short for a whole group, and side by side, come out in
// the order of the file.
// An index entry whose addressee CRC is the caller's but whose header is
// addressed to somebody else (a forged alias's mail, or a CRC that happens
// to match) is not the caller's: not listed, not counted, not read.
TEST_F(ScanTest, ACrcMatchIsOnlyACandidate) {
  Board(1, {{"Ann Lee"}, {"Bob Jones", "Eve Adams", true}, {"Nightowl"}});
  std::string idx = testsupport::ReadFile(Base(1) + ".IDX");
  std::uint32_t crc = util::NameCrc("Ann Lee");
  for (int b = 0; b < 4; ++b) idx[16 + 4 + static_cast<std::size_t>(b)] = static_cast<char>(crc >> (8 * b) & 0xFF);
  testsupport::WriteFile(Base(1) + ".IDX", idx);
  Enter(1);
  ScanPersonalMail();
  EXPECT_EQ(FoundRecords(), (std::vector<std::int32_t>{1, 3}));
  EXPECT_EQ(line_.Take().find("Subject 2"), std::string::npos);
}

TEST_F(ScanTest, HitsAtEveryPlaceOfALongIndex) {
  const std::vector<std::int32_t> hers = {1, 2, 7, 8, 9, 16, 20, 23, 31, 40, 41, 42, 44, 45};
  std::vector<TestMessage> messages;
  for (int m = 1; m <= 45; ++m)
    messages.push_back({std::find(hers.begin(), hers.end(), m) != hers.end() ? "Ann Lee" : "Bob Jones"});
  Board(1, messages, 10);
  ScanPersonalMail();
  EXPECT_EQ(FoundRecords(), hers);
  EXPECT_EQ(LastScan.Scanned, 45);
  EXPECT_EQ(LastScan.New, 35);
}

TEST_F(ScanTest, TotalsAndProgressInPlace) {
  WriteConferenceFile(6);
  for (int c = 1; c <= 5; ++c) WriteMessages(c, {{"All"}, {"All"}}, 0);
  WriteMessages(6, {{"Ann Lee"}}, 0);
  msgbase::LoadConferenceList(false);
  msgbase::ReadConference(1);
  session::LoadConference(1);
  line_.Take();
  ScanPersonalMail();
  std::string sent = line_.Take();
  // One progress line: each number is erased in place by the next.
  EXPECT_NE(sent.find("01\b \b\b \b02\b \b\b \b03\b \b\b \b04\b \b\b \b05\b \b\b \b06 - Conference 6"), std::string::npos);
  EXPECT_EQ(LocalRow(2), "Scanning Conference #06 - Conference 6");
  EXPECT_NE(sent.find("   New messages TO YOU: \x1b[1;36m1"), std::string::npos);
  EXPECT_NE(sent.find("Total Messages Scanned: \x1b[1;36m11"), std::string::npos);
  EXPECT_NE(sent.find("    Total New Messages: \x1b[1;36m11"), std::string::npos);
  EXPECT_NE(sent.find("Message scan took "), std::string::npos);
}

TEST_F(ScanTest, QueueOnlyScansTheQueue) {
  WriteConferenceFile(3);
  WriteMessages(1, {{"Ann Lee"}}, 0);
  WriteMessages(2, {{"Ann Lee"}}, 0);
  WriteMessages(3, {{"Ann Lee"}}, 0);
  msgbase::MessageBase.CurrentHostUser.ConferenceFlags[0] = 0x04;  // conference 3 (and 1, always)
  config::Settings.ScanQueueOnly = true;
  msgbase::LoadConferenceList(false);
  msgbase::ReadConference(1);
  session::LoadConference(1);
  line_.Take();
  ScanPersonalMail();
  ASSERT_EQ(FoundList.size(), 2u);
  EXPECT_EQ(FoundList[1].Conference, 3);
  std::string sent = line_.Take();
  EXPECT_NE(sent.find("Your message Queue can be <A>ltered from the VOREK main menu."), std::string::npos);
  EXPECT_NE(sent.find("Scanning your message Queue, hit <SPACE> to abort."), std::string::npos);
  EXPECT_EQ(sent.find("#02"), std::string::npos);
  EXPECT_EQ(LastScan.Scanned, 2);
}

// A Space typed once the scan runs stops it, unless the scan was forced.
TEST_F(ScanTest, SpaceAbortsUnlessForced) {
  struct LateKeys : testsupport::FakeCallerLine {
    bool Armed = false;
    void Send(std::uint8_t b) override {
      FakeCallerLine::Send(b);
      if (Sent.find("Scanning Conference #") != std::string::npos) Armed = true;
    }
    bool ByteWaiting() override { return Armed && !Incoming.empty(); }
  };
  for (bool forced : {false, true}) {
    LateKeys line;
    terminal::SetCallerLine(&line);
    Board(4, {{"Ann Lee"}});
    session::Session.ForceScan = forced;
    line.Type(" ");
    ScanPersonalMail();
    EXPECT_EQ(LastScan.Aborted, !forced);
    EXPECT_EQ(line.Sent.find("Message Scan aborted!") != std::string::npos, !forced);
    EXPECT_EQ(line.Sent.find("Total Messages Scanned") != std::string::npos, forced);
    EXPECT_NE(line.Sent.find(forced ? "please wait." : "hit <SPACE> to abort."), std::string::npos);
    terminal::SetCallerLine(&line_);
  }
  session::Session.ForceScan = false;
}

// Space during a scan with thousands of hits in one conference: the scan
// stops within one line of output (it once listed 4,095 more).
TEST_F(ScanTest, SpaceStopsWithinOneLineOfHits) {
  struct SpaceAfterFirstHit : testsupport::FakeCallerLine {
    bool ByteWaiting() override { return Sent.find("Msg #1 From") != std::string::npos && !Incoming.empty(); }
  };
  SpaceAfterFirstHit line;
  terminal::SetCallerLine(&line);
  Board(1, std::vector<TestMessage>(3000, TestMessage{"Ann Lee"}));
  line.Type(" ");
  ScanPersonalMail();
  EXPECT_TRUE(LastScan.Aborted);
  std::size_t listed = 0;
  for (std::size_t at = line.Sent.find("Msg #"); at != std::string::npos; at = line.Sent.find("Msg #", at + 1)) ++listed;
  EXPECT_LE(listed, 2u);
  terminal::SetCallerLine(&line_);
}

TEST_F(ScanTest, DecliningTheReaderRestoresThePosition) {
  Board(1, {{"All"}, {"All"}, {"Ann Lee"}, {"All"}}, 2);
  ASSERT_EQ(msgbase::CurrentConferenceInfo.Position, 2);
  ScanPersonalMail();
  line_.Type("n");
  ReadPersonalMail();
  EXPECT_EQ(msgbase::CurrentConferenceInfo.Position, 2);
  EXPECT_NE(line_.Take().find("new message(s) in your TO YOU Queue."), std::string::npos);
}

TEST_F(ScanTest, PersonalReaderWalksTheQueueAcrossConferences) {
  WriteConferenceFile(2);
  WriteMessages(1, {{"Ann Lee"}, {"All"}}, 0);
  WriteMessages(2, {{"All"}, {"Vorek *"}}, 0);
  msgbase::LoadConferenceList(false);
  msgbase::ReadConference(1);
  session::LoadConference(1);
  users::Profiles.CurrentProfile.TutorialRead = true;
  ScanPersonalMail();
  ASSERT_EQ(FoundList.size(), 2u);
  line_.Type("y" "d" "n" "d" "n" "q");  // "D" on the "Vorek *" message does nothing
  ReadPersonalMail();
  EXPECT_TRUE(HeaderOnDisk(1, 1).Received);  // shown to her: received
  EXPECT_TRUE(HeaderOnDisk(1, 1).Deleted);   // her own mail, deleted
  EXPECT_FALSE(HeaderOnDisk(2, 2).Received);  // "Vorek *" mail stays for everybody
  EXPECT_FALSE(HeaderOnDisk(2, 2).Deleted);
  EXPECT_EQ(msgbase::CurrentConferenceInfo.Number, 2);  // the last conference visited
  EXPECT_NE(line_.Take().find("  *** Last Message ***"), std::string::npos);
}

}  // namespace
