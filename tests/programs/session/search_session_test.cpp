// The SEARCH start, as a sysop's script runs it: the hits on standard
// output, a line each, and the message base as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "support/demo_bbs.h"
#include "support/pty_session.h"
#include "support/remote_caller.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "msgbase/records.h"
#include "util/search_words.h"

namespace {

std::string LocalDrop(const std::string& name, const std::string& security) {
  testsupport::DropCaller caller{"2", name, "x", "0", "TRUE", security, "FALSE", "0", "FALSE", "1", "1", "Oslo"};
  return testsupport::DropFileText(caller);
}

// Messages appended to conference 1 of the demo board, as another program
// stores them.
struct Extra {
  std::string From, Subject, Text, Date;
};
void AppendMessages(const testsupport::DemoBbs& bbs, const std::vector<Extra>& extras) {
  const std::string base = bbs.Root() + "message/SFMSG01";
  std::string ptr = testsupport::ReadFile(base + ".PTR"), idx = testsupport::ReadFile(base + ".IDX"),
              dat = testsupport::ReadFile(base + ".DAT");
  for (const Extra& e : extras) {
    msgbase::MessageHeader h;
    h.To = "All";
    h.From = e.From;
    h.Subject = e.Subject;
    h.DateTime = e.Date;
    h.MessageNumber = static_cast<std::int32_t>(ptr.size() / 256 + 1);
    msgbase::AppendTextSegments(dat, e.Text, h);
    msgbase::AppendHeaderAndIndex(ptr, idx, h);
  }
  testsupport::WriteFile(base + ".PTR", ptr);
  testsupport::WriteFile(base + ".IDX", idx);
  testsupport::WriteFile(base + ".DAT", dat);
}

std::vector<std::vector<std::string>> Hits(const std::string& out) {
  std::vector<std::vector<std::string>> hits;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
    hits.push_back(fields);
  }
  return hits;
}

TEST(SearchStart, PrintsTheHitsForAScript) {
  testsupport::DemoBbs bbs;
  std::string base = testsupport::ReadFile(bbs.Root() + "message/SFMSG02.PTR");
  std::size_t seen[2] = {0, 0};
  int i = 0;
  for (const char* security : {"20", "999"}) {
    testsupport::WriteFile(bbs.DropFile(), LocalDrop("ann lee", security));
    testsupport::RunOptions options;
    options.Arguments = {bbs.DropFile(), "SEARCH", "HEADERS", "terminal", "SCREEN"};
    options.Directory = bbs.Node();
    options.Environment = {{"VOREK_DRIVE_C", bbs.Drive()}};
    testsupport::RunResult run = testsupport::RunProgram(VOREK_BIN, options);
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    auto hits = Hits(run.Out);
    ASSERT_FALSE(hits.empty()) << run.Out;
    for (const auto& hit : hits) {
      ASSERT_EQ(hit.size(), 5u) << run.Out;
      std::string words = " " + util::FoldedWords(hit[2] + "\n" + hit[3] + "\n" + hit[4]);
      EXPECT_TRUE(words.find(" terminal ") != std::string::npos && words.find(" screen ") != std::string::npos)
          << words;
    }
    seen[i++] = hits.size();
  }
  EXPECT_LE(seen[0], seen[1]);  // a sysop also finds others' private mail
  EXPECT_EQ(testsupport::ReadFile(bbs.Root() + "message/SFMSG02.PTR"), base);
}

// Words typed in a UTF-8 shell are the locale's characters; the base is
// code page 437: "café" finds "CAFÉ". Without words, the usage.
TEST(SearchStart, WordsFromAUtf8ShellAndNoWords) {
  testsupport::DemoBbs bbs;
  {
    std::string ptr = testsupport::ReadFile(bbs.Root() + "message/SFMSG01.PTR");
    std::string idx = testsupport::ReadFile(bbs.Root() + "message/SFMSG01.IDX");
    std::string dat = testsupport::ReadFile(bbs.Root() + "message/SFMSG01.DAT");
    (void)ptr;
    (void)idx;
    (void)dat;
    AppendMessages(bbs, {{"Carl Cox", "Meeting", "Meet at the CAF\x90 tonight.\x01", "12-13-26 10:00:00"}});
  }
  testsupport::WriteFile(bbs.DropFile(), LocalDrop("ann lee", "20"));
  testsupport::RunOptions options;
  options.Arguments = {bbs.DropFile(), "SEARCH", "TEXT", "caf\u00e9"};
  options.Directory = bbs.Node();
  options.Environment = {{"VOREK_DRIVE_C", bbs.Drive()}, {"LC_ALL", "C.UTF-8"}};
  testsupport::RunResult run = testsupport::RunProgram(VOREK_BIN, options);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  auto hits = Hits(run.Out);
  ASSERT_EQ(hits.size(), 1u) << run.Out;
  EXPECT_EQ(hits[0][2], "Carl Cox");

  options.Arguments = {bbs.DropFile(), "SEARCH", "TEXT"};
  run = testsupport::RunProgram(VOREK_BIN, options);
  EXPECT_NE(run.ExitCode, 0);
  EXPECT_NE(run.Err.find("Usage: vorek <drop file> SEARCH"), std::string::npos) << run.Err;
  EXPECT_TRUE(run.Out.empty());

  // A query the language does not take: what is wrong, and nothing else.
  options.Arguments = {bbs.DropFile(), "SEARCH", "meet", "OR"};
  run = testsupport::RunProgram(VOREK_BIN, options);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Err, "vorek: OR needs words on both sides.\n");
  EXPECT_TRUE(run.Out.empty());
}

// The caller's search screen in a terminal: the query language, the hits
// best first (or newest first), each with a line of its text where the
// words found stand out in the special colour.
TEST(SearchScreen, RankedHitsWithTheWordsFoundInTheirText) {
  testsupport::DemoBbs bbs;
  AppendMessages(bbs, {{"Carl Cox", "Harbour cafe",
                        "We met at the CAF\x90 by the harbour.\x01The cafe has a modem, the best cafe in town.\x01",
                        "11-02-26 10:00:00"},
                       {"Dan Day", "Weekend", std::string(100, '-') + "\x01Then we went on to a caf\x82 for tea.\x01",
                        "12-01-26 10:00:00"}});
  testsupport::DropCaller ann{"2", "ann lee", "ann", "0", "TRUE", "10", "FALSE", "0", "TRUE", "1", "1", "Springfield"};
  testsupport::WriteFile(bbs.DropFile(), testsupport::DropFileText(ann));
  testsupport::RunOptions options;
  options.Arguments = {bbs.DropFile()};
  options.Directory = bbs.Node();
  options.Environment = {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}, {"VOREK_DRIVE_C", bbs.Drive()}};
  testsupport::PtySession session(VOREK_BIN, options);
  ASSERT_TRUE(session.WaitForText("FULL COLOR?")) << session.Screen();
  session.Type("y");
  ASSERT_TRUE(session.WaitForText("Enter Command:")) << session.Screen();
  auto rowWith = [&session](const std::string& text) {
    for (int row = 1; row <= 25; ++row)
      if (session.Row(row).find(text) != std::string::npos) return row;
    return 0;
  };

  for (const char* order : {"b", "n"}) {
    session.Type("s");
    ASSERT_TRUE(session.WaitForText("Find:")) << session.Screen();
    session.Type("cafe OR\r");  // not a query: said, and asked again
    ASSERT_TRUE(session.WaitForText("OR needs words on both sides.")) << session.Screen();
    session.Type("cafe -tea\r");
    ASSERT_TRUE(session.WaitForText("[A]?")) << session.Screen();
    session.Type("\r\r");
    ASSERT_TRUE(session.WaitForText("Order:")) << session.Screen();
    session.Type(order);
    ASSERT_TRUE(session.WaitForText("message(s) found.")) << session.Screen();
    EXPECT_NE(session.Screen().find("1 message(s) found."), std::string::npos) << session.Screen();  // not Dan's
    session.Type("n");
    ASSERT_TRUE(session.WaitForText("Enter Command:")) << session.Screen();

    session.Type("s");
    ASSERT_TRUE(session.WaitForText("Find:")) << session.Screen();
    session.Type("cafe\r\r\r");
    ASSERT_TRUE(session.WaitForText("Order:")) << session.Screen();
    session.Type(order);
    ASSERT_TRUE(session.WaitForText("2 message(s) found.")) << session.Screen();
    const int carl = rowWith("Carl Cox"), dan = rowWith("Dan Day");
    ASSERT_GT(carl, 0);
    ASSERT_GT(dan, 0);
    // Best: Carl's, with the word in its subject and three times in its
    // text; newest: Dan's.
    if (*order == 'b') EXPECT_LT(carl, dan) << session.Screen();
    else EXPECT_LT(dan, carl) << session.Screen();
    // Each hit's next line: its text around the first word found, that
    // word in the special colour (bright yellow), the rest in the text's.
    const std::string text = session.Row(carl + 1);
    const std::size_t at = text.find("CAF");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_NE(text.find("We met at the CAF\u00c9 by the harbour. The cafe has"), std::string::npos) << text;
    const int column = static_cast<int>(at) + 1;
    EXPECT_EQ(session.Cell(carl + 1, column).Foreground, 11) << text;
    EXPECT_EQ(session.Cell(carl + 1, column + 3).Foreground, 11) << text;  // the É
    EXPECT_NE(session.Cell(carl + 1, column - 2).Foreground, 11) << text;
    EXPECT_NE(session.Row(dan + 1).find("to a caf\u00e9 for tea."), std::string::npos) << session.Row(dan + 1);
    session.Type("n");
    ASSERT_TRUE(session.WaitForText("Enter Command:")) << session.Screen();
  }
  session.Type("qy");
  EXPECT_EQ(session.WaitForExit(), 0);
}

// The sysop's refresh from a shell: its progress, and the exit codes a
// script acts on.
TEST(SearchIndexStart, IndexBringsTheIndexUpToDateAndSaysSo) {
  testsupport::DemoBbs bbs;
  testsupport::RunOptions options;
  options.Arguments = {"INDEX"};
  options.Directory = bbs.Node();
  options.Environment = {{"VOREK_DRIVE_C", bbs.Drive()}};
  testsupport::RunResult run = testsupport::RunProgram(VOREK_BIN, options);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(run.Out.find("Conference 12 of 12: "), std::string::npos) << run.Out;
  EXPECT_NE(run.Out.find("Up to date: "), std::string::npos) << run.Out;
  EXPECT_TRUE(run.Err.empty()) << run.Err;
  // At a terminal, one line rewritten as it goes.
  run = testsupport::RunInPty(VOREK_BIN, options);
  EXPECT_EQ(run.ExitCode, 0) << run.Tty;
  EXPECT_NE(run.Tty.find("\rConference 12 of 12: "), std::string::npos) << run.Tty;
  EXPECT_NE(run.Tty.find("Up to date: 0 messages indexed"), std::string::npos) << run.Tty;

  // Not a database: refused, until the sysop asks for it afresh.
  const std::string index = bbs.Root() + "work/ZOTSRCH.FTS";
  testsupport::WriteFile(index, std::string(4096, 'x'));
  run = testsupport::RunProgram(VOREK_BIN, options);
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("damaged"), std::string::npos) << run.Err;
  options.Arguments = {bbs.DropFile(), "INDEX", "REBUILD"};
  run = testsupport::RunProgram(VOREK_BIN, options);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_NE(run.Out.find("Built afresh: "), std::string::npos) << run.Out;
}

// Without a usable index the hits come from the base all the same, and
// the sysop's log says why: the library missing, the disk full.
TEST(SearchIndexStart, WithoutTheIndexTheBaseIsReadAndTheLogSaysWhy) {
  testsupport::DemoBbs bbs;
  AppendMessages(bbs, {{"Carl Cox", "Meeting", "Meet at the CAF\x90 tonight.\x01", "12-13-26 10:00:00"}});
  testsupport::WriteFile(bbs.DropFile(), LocalDrop("ann lee", "20"));
  testsupport::RunOptions options;
  options.Arguments = {bbs.DropFile(), "SEARCH", "cafe"};
  options.Directory = bbs.Node();
  options.Environment = {{"VOREK_DRIVE_C", bbs.Drive()}, {"VOREK_LIBSQLITE3", "/nonexistent/libsqlite3.so.0"}};
  testsupport::RunResult run = testsupport::RunProgram(VOREK_BIN, options);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  ASSERT_EQ(Hits(run.Out).size(), 1u) << run.Out;
  std::string log = testsupport::ReadFile(bbs.Node() + "/ZOT_ERR.LOG");
  EXPECT_NE(log.find("Search reads the message base: the search index"), std::string::npos) << log;
  EXPECT_NE(log.find("SQLite"), std::string::npos) << log;

  // Every write to the index fails as on a full disk (strace injects it).
  if (std::system("strace -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  options.Environment.erase("VOREK_LIBSQLITE3");
  options.Environment["ASAN_OPTIONS"] = "detect_leaks=0";  // the leak checker cannot work under ptrace
  options.Arguments = {"-f", "-o", "/dev/null", "-e", "trace=pwrite64", "-e", "inject=pwrite64:error=ENOSPC", VOREK_BIN,
                       bbs.DropFile(), "SEARCH", "cafe"};
  run = testsupport::RunProgram("/usr/bin/strace", options);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  ASSERT_EQ(Hits(run.Out).size(), 1u) << run.Out;
  log = testsupport::ReadFile(bbs.Node() + "/ZOT_ERR.LOG");
  EXPECT_NE(log.find("the disk is full"), std::string::npos) << log;

  // Killed while it brings the index up to date (at its 30th write): the
  // next search finds the index usable and every message in it.
  options.Arguments = {"-f", "-o", "/dev/null", "-e", "trace=pwrite64", "-e", "inject=pwrite64:signal=KILL:when=30",
                       VOREK_BIN, bbs.DropFile(), "INDEX"};
  run = testsupport::RunProgram("/usr/bin/strace", options);
  EXPECT_NE(run.ExitCode, 0);
  options.Arguments = {bbs.DropFile(), "SEARCH", "cafe"};
  run = testsupport::RunProgram(VOREK_BIN, options);
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(Hits(run.Out).size(), 1u) << run.Out;
  auto fallbacks = [](const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = text.find("Search reads the message base"); at != std::string::npos;
         at = text.find("Search reads the message base", at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(fallbacks(testsupport::ReadFile(bbs.Node() + "/ZOT_ERR.LOG")), fallbacks(log));  // answered by the index
}

}  // namespace
