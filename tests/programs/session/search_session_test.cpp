// The SEARCH start, as a sysop's script runs it: the hits on standard
// output, a line each, and the message base as it was.
#include <gtest/gtest.h>

#include <ctime>
#include <sstream>

#include "support/demo_bbs.h"
#include "support/remote_caller.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "msgbase/records.h"
#include "util/text_search.h"

namespace {

std::string LocalDrop(const std::string& name, const std::string& security) {
  testsupport::DropCaller caller{"2", name, "x", "0", "TRUE", security, "FALSE", "0", "FALSE", "1", "1", "Oslo"};
  return testsupport::DropFileText(caller);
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
      std::string fields = hit[2] + "\n" + hit[3] + "\n" + hit[4];
      EXPECT_TRUE(util::ContainsFolded(fields, "terminal") && util::ContainsFolded(fields, "screen")) << fields;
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
    msgbase::MessageHeader h;
    h.To = "All";
    h.From = "Carl Cox";
    h.Subject = "Meeting";
    h.DateTime = "12-13-26 10:00:00";
    h.MessageNumber = static_cast<std::int32_t>(ptr.size() / 256 + 1);
    msgbase::AppendTextSegments(dat, "Meet at the CAF\x90 tonight.\x01", h);
    msgbase::AppendHeaderAndIndex(ptr, idx, h);
    testsupport::WriteFile(bbs.Root() + "message/SFMSG01.PTR", ptr);
    testsupport::WriteFile(bbs.Root() + "message/SFMSG01.IDX", idx);
    testsupport::WriteFile(bbs.Root() + "message/SFMSG01.DAT", dat);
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
}

}  // namespace
