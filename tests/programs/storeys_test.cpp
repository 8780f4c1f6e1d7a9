// The program's storeys, checked on the source itself: every #include of
// ours goes to the same storey or one below; screens, each a peer, never
// include each other both ways; only the platform layer includes the
// system's own headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Bottom to top.
const std::vector<std::string> Storeys = {"ground", "records", "terminal", "core", "screens", "programs"};

// Every scan and check is rooted at src under SOURCE_DIR, and each Include.From is taken relative
// to this path, so its first component names a storey.
const fs::path Source = fs::path(SOURCE_DIR) / "src";

std::string ReadAll(const fs::path& path) {
  // The file is read in binary, so lines keep any trailing carriage return after getline splits
  // them; the include pattern only looks at the start of a row, so that byte does no harm.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The storey whose root holds `include` ("msgbase/records.h"), -1 for none.
int StoreyOfInclude(const std::string& include) {
  // Storeys are tried bottom to top and the first hit wins, so a path that exists in two storeys
  // counts as the lower one.
  for (std::size_t i = 0; i < Storeys.size(); ++i)
    if (fs::exists(Source / Storeys[i] / include)) return static_cast<int>(i);
  return -1;
}

// One include directive, with the file it sits in and whether it used angle brackets.
struct Include {
  fs::path From;       // relative to src/
  std::string Target;  // as written
  bool System = false;
};

std::vector<Include> AllIncludes() {
  std::vector<Include> found;
  // Group 1 is the opening delimiter and group 2 the target. The closing delimiter is not required
  // to match the opening one, and every regular file is scanned whatever its extension, including
  // lines inside conditional blocks.
  const std::regex line(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  for (const auto& entry : fs::recursive_directory_iterator(Source)) {
    if (!entry.is_regular_file()) continue;
    std::istringstream text(ReadAll(entry.path()));
    for (std::string row; std::getline(text, row);) {
      std::smatch match;
      if (std::regex_search(row, match, line))
        found.push_back({fs::relative(entry.path(), Source), match[2], match[1] == "<"});
    }
  }
  return found;
}

int StoreyOfFile(const fs::path& relative) {
  // The first path component decides the storey; a file lying directly in src/ yields its own name
  // here and so gets -1.
  auto it = std::find(Storeys.begin(), Storeys.end(), relative.begin()->string());
  return it == Storeys.end() ? -1 : static_cast<int>(it - Storeys.begin());
}

TEST(Storeys, EveryFileLivesInAStorey) {
  // Only the top level of src/ is listed, so a stray file there fails just as a stray directory
  // would.
  for (const auto& entry : fs::directory_iterator(Source))
    EXPECT_NE(std::find(Storeys.begin(), Storeys.end(), entry.path().filename().string()), Storeys.end())
        << entry.path() << " is not a storey";
}

TEST(Storeys, NoIncludeGoesUp) {
  std::vector<Include> includes = AllIncludes();
  // Requiring more than 100 includes keeps a wrong Source path from passing with nothing scanned.
  ASSERT_GT(includes.size(), 100u);
  for (const Include& include : includes) {
    if (include.System) continue;
    int from = StoreyOfFile(include.From);
    int to = StoreyOfInclude(include.Target);
    // This must stop the test, because the message below indexes Storeys with from.
    ASSERT_GE(from, 0) << include.From;
    EXPECT_GE(to, 0) << include.From << " includes " << include.Target << ", which no storey holds";
    // A target of -1 passes this check, so Storeys is only indexed with to when it names a real
    // storey above.
    EXPECT_LE(to, from) << include.From << " (" << Storeys[static_cast<std::size_t>(from)] << ") includes "
                        << include.Target << " (" << Storeys[static_cast<std::size_t>(to)] << "), a storey above";
  }
}

TEST(Storeys, ScreensNeverIncludeEachOtherBothWays) {
  // Index 4 of Storeys, the screens storey.
  const int screens = 4;
  std::set<std::pair<std::string, std::string>> arrows;
  for (const Include& include : AllIncludes()) {
    if (include.System || StoreyOfFile(include.From) != screens || StoreyOfInclude(include.Target) != screens) continue;
    // From is screens/<peer>/..., so the peer is its second component, while a target is written
    // from the storey root, so its peer is the first.
    std::string from = (++include.From.begin())->string();
    std::string to = fs::path(include.Target).begin()->string();
    if (from != to) arrows.insert({from, to});
  }
  for (const auto& [from, to] : arrows)
    EXPECT_FALSE(arrows.count({to, from})) << "screens/" << from << " and screens/" << to << " include each other";
}

TEST(Storeys, OnlyThePlatformLayerKnowsTheSystem) {
  const std::set<std::string> system = {"unistd.h", "fcntl.h", "termios.h", "poll.h", "signal.h", "csignal",
                                        "dirent.h", "pty.h", "errno.h", "cerrno", "pwd.h", "spawn.h"};
  for (const Include& include : AllIncludes()) {
    if (!include.System) continue;
    // rfind with position 0 is a starts-with test; includes from any other place may still use
    // angle brackets for anything outside this set and sys/.
    bool platform = include.From.string().rfind("ground/platform/", 0) == 0;
    bool isSystem = system.count(include.Target) != 0 || include.Target.rfind("sys/", 0) == 0;
    EXPECT_TRUE(platform || !isSystem) << include.From << " includes <" << include.Target << ">";
  }
}

}  // namespace
