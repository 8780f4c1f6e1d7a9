/*
 * Checks the two prefixes that begin error-log lines: a stamped one with node, date and time, and
 * an indented continuation one. It also checks that LogLine appends CRLF-ended lines to
 * ZOT_ERR.LOG in the current directory, and that a line is lost without failing when that name
 * cannot be opened.
 */
#include "session/error_log.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace {

using namespace session;

TEST(ErrorLog, LinePrefixes) {
  // Single-digit date and time parts are padded with a space to width two, not with a zero.
  EXPECT_EQ(StampedPrefix(1, {1995, 2, 3, 9, 5, 7, 0}), "{1} [1995. 2. 3]( 9: 5: 7) ");
  EXPECT_EQ(StampedPrefix(12, {2026, 12, 31, 23, 59, 58, 0}), "{12} [2026.12.31](23:59:58) ");
  EXPECT_EQ(ContinuationPrefix(4), "    {4} \xDD");
}

TEST(ErrorLog, AppendsToTheSharedFile) {
  testsupport::TempDir dir;
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  platform::SetClockForTesting([] { return platform::LocalDateTime{1995, 2, 3, 9, 5, 7, 0}; });
  LogLine(1, " Exitcode=0 at 0000:0000", true);
  LogLine(1, "more", false);
  platform::SetClockForTesting({});
  std::filesystem::current_path(old);
  EXPECT_EQ(testsupport::ReadFile(dir / "ZOT_ERR.LOG"),
            "{1} [1995. 2. 3]( 9: 5: 7)  Exitcode=0 at 0000:0000\r\n    {1} \xDDmore\r\n");
}

TEST(ErrorLog, UnopenableLogLosesTheLineQuietly) {
  testsupport::TempDir dir;
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  std::filesystem::create_directory(dir.Path() / "ZOT_ERR.LOG");  // cannot be appended to
  LogLine(1, "lost", true);
  std::filesystem::current_path(old);
  EXPECT_TRUE(std::filesystem::is_directory(dir.Path() / "ZOT_ERR.LOG"));
}

}  // namespace
