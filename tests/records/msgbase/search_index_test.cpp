// The search index kept fresh beside a message base that other programs
// write (here: the tests' own writer), shared by processes updating it at
// once, killed in the middle, and each cause for answering without it.
#include "msgbase/search_index.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/message_base.h"
#include "msgbase/records.h"
#include "platform/dos_files.h"
#include "platform/sqlite_database.h"
#include "support/temp_dir.h"
#include "util/search_query.h"

namespace {

struct Message {
  std::string From = "Bob Jones", To = "All", Subject, Text;
  std::int32_t Number = 0;
};

class SearchIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config::Settings = config::SettingsRecord{};
    config::Settings.MessageDirectory = dir_.Path().string();
    config::Settings.CommonDirectory = dir_.Path().string();
    host::Drop = host::DropInfo{};
    host::Drop.BbsPath = dir_.Path().string() + "/";
    msgbase::InitRecordCaches();
    msgbase::AfterIndexCommit = nullptr;
    msgbase::AfterIndexedMessage = nullptr;
  }
  void TearDown() override {
    msgbase::AfterIndexCommit = nullptr;
    msgbase::AfterIndexedMessage = nullptr;
  }

  std::string Base(int n) const { return dir_ / ("SFMSG0" + std::to_string(n)); }

  void Conferences(int count) {
    std::string bytes;
    for (int n = 1; n <= count; ++n) {
      msgbase::Conference c;
      c.Name = "Conference " + std::to_string(n);
      msgbase::EncodeConference(c);
      bytes.append(reinterpret_cast<const char*>(c.Raw.data()), c.Raw.size());
      board_.emplace_back();
      Rewrite(n);
    }
    testsupport::WriteFile(dir_ / "SFMCONF.DAT", bytes);
  }

  // A conference's files written whole from what it holds (a purge, a
  // pack, a renumbering: another program's rewrite).
  void Rewrite(int n) {
    std::string ptr, idx, dat;
    for (Message& m : board_[static_cast<std::size_t>(n - 1)]) Pack(m, ptr, idx, dat, static_cast<std::int32_t>(&m - board_[static_cast<std::size_t>(n - 1)].data()) + 1);
    testsupport::WriteFile(Base(n) + ".PTR", ptr);
    testsupport::WriteFile(Base(n) + ".IDX", idx);
    testsupport::WriteFile(Base(n) + ".DAT", dat);
  }

  // A message appended as the host stores one: header, index, then text.
  void Append(int n, Message m, bool withText = true) {
    auto& messages = board_[static_cast<std::size_t>(n - 1)];
    std::string ptr = testsupport::ReadFile(Base(n) + ".PTR"), idx = testsupport::ReadFile(Base(n) + ".IDX"),
                dat = testsupport::ReadFile(Base(n) + ".DAT");
    std::string newPtr, newIdx, newDat = dat;
    messages.push_back(m);
    Pack(messages.back(), newPtr, newIdx, newDat, static_cast<std::int32_t>(messages.size()));
    testsupport::WriteFile(Base(n) + ".PTR", ptr + newPtr);
    testsupport::WriteFile(Base(n) + ".IDX", idx + newIdx);
    if (withText) testsupport::WriteFile(Base(n) + ".DAT", newDat);
    pendingText_ = newDat;
  }
  void WriteTheText(int n) { testsupport::WriteFile(Base(n) + ".DAT", pendingText_); }

  void Pack(Message& m, std::string& ptr, std::string& idx, std::string& dat, std::int32_t position) {
    msgbase::MessageHeader h;
    h.From = m.From;
    h.To = m.To;
    h.Subject = m.Subject;
    h.DateTime = "12-13-26 10:00:00";
    h.MessageNumber = m.Number != 0 ? m.Number : position;
    m.Number = h.MessageNumber;
    msgbase::AppendTextSegments(dat, m.Text, h);
    msgbase::AppendHeaderAndIndex(ptr, idx, h);
  }

  msgbase::IndexAnswer Ask(const std::string& query, std::vector<std::int16_t> conferences = {1, 2, 3}) {
    util::SearchQuery parsed;
    EXPECT_EQ(util::ParseSearchQuery(query, parsed), "") << query;
    bool exact = true;
    const std::string match = util::Fts5MatchExpression(parsed, util::QueryScope::Both, exact);
    EXPECT_TRUE(exact) << query;  // words only here: the index decides them alone
    return msgbase::AnswerFromIndex(conferences, match, util::RankTerms(parsed, util::QueryScope::Both),
                                    msgbase::HitOrder::Best, 20000, {});
  }
  // The hits as "conference:number", sorted.
  std::vector<std::string> Hits(const std::string& query) {
    msgbase::IndexAnswer answer = Ask(query);
    EXPECT_TRUE(answer.Answered) << answer.Unusable;
    std::vector<std::string> hits;
    for (const auto& h : answer.Hits) hits.push_back(std::to_string(h.Conference) + ":" + std::to_string(h.Number));
    std::sort(hits.begin(), hits.end());
    return hits;
  }

  std::string IndexPath() const { return dir_ / "ZOTSRCH.FTS"; }

  testsupport::TempDir dir_;
  std::vector<std::vector<Message>> board_;
  std::string pendingText_;
};

using Found = std::vector<std::string>;

TEST_F(SearchIndexTest, WhatOtherProgramsWriteIsFoundByTheNextSearch) {
  Conferences(2);
  Append(1, {"Bob Jones", "All", "Alpha", "The first alpha message."});
  Append(1, {"Carl Cox", "All", "Beta", "Nothing here."});
  Append(2, {"Dan Day", "All", "Gamma", "Alpha again, in two."});
  EXPECT_EQ(Hits("alpha"), (Found{"1:1", "2:1"}));

  // Appended since.
  Append(1, {"Eve Adams", "All", "Delta", "A late alpha."});
  EXPECT_EQ(Hits("alpha"), (Found{"1:1", "1:3", "2:1"}));

  // A header rewritten in place: its new subject is found, the old is not.
  msgbase::MessageHeader h;
  h.From = "Carl Cox";
  h.To = "All";
  h.Subject = "Epsilon";
  h.DateTime = "12-13-26 10:00:00";
  h.MessageNumber = 2;
  h.StartSeg = 1;
  h.NumSegs = 1;
  msgbase::EncodeHeader(h);
  ASSERT_EQ(platform::WriteRecord(Base(1) + ".PTR", msgbase::MessageHeader::Size, 1, h.Raw), platform::DosOk);
  EXPECT_EQ(Hits("epsilon"), (Found{"1:2"}));
  EXPECT_EQ(Hits("beta"), (Found{}));

  // Purged and renumbered: the first message gone, the rest numbered anew.
  auto& one = board_[0];
  one.erase(one.begin());
  for (std::size_t i = 0; i < one.size(); ++i) one[i].Number = static_cast<std::int32_t>(i + 10);
  Rewrite(1);
  EXPECT_EQ(Hits("alpha"), (Found{"1:11", "2:1"}));

  // A header whose text is not all written yet is taken once it is.
  Append(2, {"Fay Fox", "All", "Zeta", "Alpha in the text to come."}, false);
  EXPECT_EQ(Hits("zeta"), (Found{}));
  WriteTheText(2);
  EXPECT_EQ(Hits("zeta"), (Found{"2:2"}));

  // A .PTR cut short: the messages beyond its end are gone.
  std::filesystem::resize_file(Base(2) + ".PTR", msgbase::MessageHeader::Size);
  EXPECT_EQ(Hits("zeta"), (Found{}));
  EXPECT_EQ(Hits("alpha"), (Found{"1:11", "2:1"}));
}

// A conference as it was when last indexed is not read again (its file's
// stamp is trusted once it is older than the file system's clock can
// blur); a change to it is.
TEST_F(SearchIndexTest, AnUnchangedConferenceIsNotReadAgain) {
  Conferences(2);
  Append(1, {"Bob Jones", "All", "Alpha", "Text."});
  EXPECT_EQ(Hits("alpha"), (Found{"1:1"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  EXPECT_EQ(Hits("alpha"), (Found{"1:1"}));  // its stamp now taken well after the write
  int commits = 0;
  msgbase::AfterIndexCommit = [&commits] { ++commits; };
  EXPECT_EQ(Hits("alpha"), (Found{"1:1"}));
  EXPECT_EQ(commits, 0);
  Append(1, {"Bob Jones", "All", "Alpha two", "Text."});
  EXPECT_EQ(Hits("alpha"), (Found{"1:1", "1:2"}));
  EXPECT_EQ(commits, 1);
}

std::vector<Message> ManyMessages(int count) {
  std::vector<Message> messages;
  for (int i = 0; i < count; ++i)
    messages.push_back({"Bob Jones", "All", "Subject " + std::to_string(i), "common words in message w" + std::to_string(i)});
  return messages;
}

// Two nodes bring the same index up to date at the same moment: no error,
// no message indexed twice, every one found.
TEST_F(SearchIndexTest, TwoNodesUpdatingAtOnceShareTheWork) {
  Conferences(2);
  board_[0] = ManyMessages(1500);
  board_[1] = ManyMessages(1200);
  Rewrite(1);
  Rewrite(2);
  pid_t nodes[2];
  for (pid_t& node : nodes) {
    node = ::fork();
    ASSERT_GE(node, 0);
    if (node == 0) {
      msgbase::IndexAnswer answer = Ask("common");
      ::_exit(answer.Answered && answer.Hits.size() == 2700 ? 0 : 1);
    }
  }
  for (pid_t node : nodes) {
    int status = 0;
    ASSERT_EQ(::waitpid(node, &status, 0), node);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(Hits("common").size(), 2700u);
  EXPECT_EQ(Hits("w1499"), (Found{"1:1500"}));
}

// A session killed while it updates (inside a transaction, after some were
// committed) leaves an index the next search uses and completes.
TEST_F(SearchIndexTest, AnUpdateKilledHalfWayLeavesAUsableIndex) {
  Conferences(2);
  board_[0] = ManyMessages(1000);
  Rewrite(1);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int indexed = 0;
    msgbase::AfterIndexedMessage = [&indexed] {
      if (++indexed == 600) ::kill(::getpid(), SIGKILL);
    };
    Ask("common");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(Hits("common").size(), 1000u);
  EXPECT_EQ(Hits("w999"), (Found{"1:1000"}));
}

// When the index cannot be used, the answer says why (and the search then
// reads the base): nowhere to put it, not a database, locked too long.
TEST_F(SearchIndexTest, EachCauseForAnsweringWithoutTheIndexIsNamed) {
  Conferences(2);
  Append(1, {"Bob Jones", "All", "Alpha", "Text."});

  config::Settings.SearchIndex = dir_ / "nowhere/ZOTSRCH.FTS";
  msgbase::IndexAnswer answer = Ask("alpha");
  EXPECT_FALSE(answer.Answered);
  EXPECT_NE(answer.Unusable.find("does not exist"), std::string::npos) << answer.Unusable;

  config::Settings.SearchIndex = "OFF";
  EXPECT_EQ(msgbase::SearchIndexPath(), "");

  config::Settings.SearchIndex = "";
  testsupport::WriteFile(IndexPath(), std::string(8192, 'x'));
  answer = Ask("alpha");
  EXPECT_FALSE(answer.Answered);
  EXPECT_NE(answer.Unusable.find("damaged"), std::string::npos) << answer.Unusable;
  // The sysop's rebuild replaces what is no database.
  msgbase::IndexBuildReport built = msgbase::RefreshWholeIndex(true, {}, {});
  EXPECT_TRUE(built.Ok) << built.Failure;
  EXPECT_EQ(Hits("alpha"), (Found{"1:1"}));

  // Another node holds the index's lock past what a search waits for.
  platform::SqlDatabase other;
  std::string failure;
  ASSERT_EQ(platform::SqlOpen(IndexPath(), false, 0, {}, other, failure), platform::SqlStatus::Ok) << failure;
  ASSERT_EQ(platform::SqlExecute(other, "BEGIN EXCLUSIVE; DELETE FROM facts WHERE name = 'nothing'", failure),
            platform::SqlStatus::Ok)
      << failure;
  Append(1, {"Carl Cox", "All", "Alpha two", "Text."});
  answer = Ask("alpha");
  EXPECT_FALSE(answer.Answered);
  EXPECT_NE(answer.Unusable.find("locked"), std::string::npos) << answer.Unusable;
  ASSERT_EQ(platform::SqlExecute(other, "COMMIT", failure), platform::SqlStatus::Ok) << failure;
  platform::SqlClose(other);
  EXPECT_EQ(Hits("alpha"), (Found{"1:1", "1:2"}));
}

// An index that may not be written answers while it is fresh, and says
// why not once a conference has changed; nothing of it is changed.
TEST_F(SearchIndexTest, AnIndexThatMayNotBeWritten) {
  Conferences(2);
  Append(1, {"Bob Jones", "All", "Alpha", "Text."});
  EXPECT_EQ(Hits("alpha"), (Found{"1:1"}));
  Append(1, {"Carl Cox", "All", "Alpha two", "Text."});
  const std::string before = testsupport::ReadFile(IndexPath());
  // The index's file and directory without write permission, for a user
  // they do not belong to (root writes whatever the permissions say).
  ::chmod(dir_.Path().c_str(), 0555);
  ::chmod(IndexPath().c_str(), 0444);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    msgbase::IndexAnswer answer = Ask("alpha");
    ::_exit(answer.Answered ? 1 : answer.Unusable.empty() ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::chmod(dir_.Path().c_str(), 0755);
  ::chmod(IndexPath().c_str(), 0644);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(testsupport::ReadFile(IndexPath()), before);
}

// The sysop's refresh: every conference, its progress told, and afresh
// when asked (or when a third of the index is words of messages gone).
TEST_F(SearchIndexTest, TheSysopsRefreshBuildsTheWholeBoard) {
  Conferences(3);
  board_[0] = ManyMessages(300);
  board_[2] = ManyMessages(50);
  Rewrite(1);
  Rewrite(3);
  std::set<std::int32_t> told;
  msgbase::IndexBuildReport report = msgbase::RefreshWholeIndex(
      false, [&told](const msgbase::IndexProgress& p) {
        told.insert(p.Conference);
        EXPECT_EQ(p.Conferences, 3);
        EXPECT_LE(p.Done, p.Total);
      },
      {});
  ASSERT_TRUE(report.Ok) << report.Failure;
  EXPECT_EQ(report.Messages, 350u);
  EXPECT_GT(report.TextBytes, 350u * 20);
  EXPECT_EQ(told, (std::set<std::int32_t>{1, 2, 3}));
  EXPECT_FALSE(report.Rebuilt);

  // Nothing changed: nothing indexed.
  report = msgbase::RefreshWholeIndex(false, {}, {});
  EXPECT_EQ(report.Messages, 0u);
  // Every message of conference 1 renumbered: its old words are most of
  // the index now, so the next refresh builds it afresh.
  for (std::size_t i = 0; i < board_[0].size(); ++i) board_[0][i].Number = static_cast<std::int32_t>(i + 1000);
  Rewrite(1);
  EXPECT_EQ(Hits("w5").size(), 2u);
  report = msgbase::RefreshWholeIndex(false, {}, {});
  EXPECT_TRUE(report.Rebuilt);
  EXPECT_EQ(report.Messages, 350u);
  EXPECT_EQ(Hits("w5"), (Found{"1:1005", "3:6"}));
}

}  // namespace
