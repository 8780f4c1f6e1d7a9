// Path lookups on a big board whose files are named in lower case on disk
// (hosts on Linux often have such trees; VOREK asks for every name in upper
// case), against the same board named in exact case, in the same run:
//
//   BM_QueueWalk     "N" at the last message of the last conference: every
//                    queued conference's last-read pointer and last header
//                    (1,000 conferences, 784 of them queued, 4 files each)
//   BM_EnterBigConference
//                    entering a 100,000-message conference with the pointer
//                    at its end (the last-read search over the whole index)
//
// Each timed run starts from a new process's state: every cache of ours
// (paths, directories and their listings, records) is emptied before it, and
// the conference list loaded afresh, as a caller's session does at its start.
// Each reports its time for the lower-case tree and `ratio_lower_to_exact`
// (the target is 1.3 at most). The queue walk also reports the system calls
// one walk makes in a new process on each tree, counted by `strace -c` over a
// process that walks once against one that does not (skipped without
// strace), and their ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "conferences/reading_queue.h"
#include "session/conference_loading.h"
#include "bench_support.h"
#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/conferences.h"
#include "msgbase/message_base.h"
#include "msgbase/records.h"
#include "platform/dos_files.h"
#include "terminal/terminal.h"

namespace {

constexpr int Conferences = 1000;
constexpr int SmallConferenceMessages = 10;
constexpr int BigConferenceMessages = 100000;
constexpr int Caller = 1;

std::string Lower(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name;
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) std::abort();
}

std::string AsText(const auto& raw) { return std::string(reinterpret_cast<const char*>(raw.data()), raw.size()); }

// One board under `dir`, its names in upper case or all in lower case.
void LayOutBoard(const std::filesystem::path& dir, bool lowerCase) {
  std::filesystem::create_directories(dir);
  auto name = [&](const std::string& upper) { return dir / (lowerCase ? Lower(upper) : upper); };
  std::string conferenceFile;
  for (int c = 1; c <= Conferences; ++c) {
    msgbase::Conference record;
    record.Name = "Conference " + std::to_string(c);
    msgbase::EncodeConference(record);
    conferenceFile += AsText(record.Raw);

    int messages = c == 1 ? BigConferenceMessages : SmallConferenceMessages;
    std::string number = std::to_string(c);
    if (number.size() < 2) number = "0" + number;
    std::string base = "SFMSG" + number;
    std::string index, headers;
    index.reserve(static_cast<std::size_t>(messages) * msgbase::MessageIndexEntry::Size);
    for (int m = 1; m <= messages; ++m) index += AsText(msgbase::EncodeIndexEntry({m * 7, m * 11, m, m}));
    // Only the last headers are read: the big conference's others stay a hole.
    int firstWritten = std::max(1, messages - SmallConferenceMessages + 1);
    for (int m = firstWritten; m <= messages; ++m) {
      msgbase::MessageHeader h;
      h.To = "All";
      h.From = "Somebody";
      h.Subject = "Message " + std::to_string(m);
      h.MessageNumber = m;
      msgbase::EncodeHeader(h);
      headers += AsText(h.Raw);
    }
    std::string pointers(static_cast<std::size_t>(msgbase::LastReadSize) * (Caller + 1), '\0');
    pointers[Caller * msgbase::LastReadSize] = static_cast<char>(messages & 0xFF);
    pointers[Caller * msgbase::LastReadSize + 1] = static_cast<char>((messages >> 8) & 0xFF);
    pointers[Caller * msgbase::LastReadSize + 2] = static_cast<char>((messages >> 16) & 0xFF);
    WriteFile(name(base + ".IDX"), index);
    int ptr = ::open(name(base + ".PTR").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (ptr < 0) std::abort();
    auto offset = static_cast<off_t>(firstWritten - 1) * static_cast<off_t>(msgbase::MessageHeader::Size);
    if (::pwrite(ptr, headers.data(), headers.size(), offset) != static_cast<ssize_t>(headers.size())) std::abort();
    ::close(ptr);
    WriteFile(name(base + ".DAT"), "");
    WriteFile(name(base + ".LMR"), pointers);
  }
  WriteFile(name("SFMCONF.DAT"), conferenceFile);
}

struct Boards {
  std::filesystem::path Root;
  bench::DiscardingLine Line;
  int Queued = 0;

  bool Owned = true;

  Boards() : Boards(std::filesystem::temp_directory_path() / ("vorek-board-bench-" + std::to_string(::getpid())), true) {}
  // `layOut`: a new board, removed at the end; else the one already there.
  Boards(const std::filesystem::path& root, bool layOut) : Root(root), Owned(layOut) {
    if (layOut) {
      LayOutBoard(Root / "EXACT", false);
      LayOutBoard(Root / "lower", true);
    }
    config::Settings = {};
    host::Drop = {};
    host::Drop.UserName = "Bench Caller";
    host::Drop.UserNumber = Caller;
    bench::StartQuietSession(Line);
    msgbase::InitRecordCaches();
    for (int c = 1; c <= Conferences; ++c) msgbase::SetReadingQueue(msgbase::MessageBase.CurrentHostUser, c, true);
  }
  ~Boards() {
    if (Owned) std::filesystem::remove_all(Root);
  }

  // The tree as VOREK is configured for it: every configured path is in
  // upper case, whatever the names on disk.
  void Use(bool lowerCase) {
    std::string dir = (Root / (lowerCase ? "LOWER" : "EXACT")).string();
    config::Settings.MessageDirectory = dir;
    host::Drop.BbsPath = dir + "/";
    auto& user = msgbase::MessageBase.CurrentHostUser;
    auto flags = user.ConferenceFlags;
    platform::ForgetRememberedPaths();
    msgbase::InitRecordCaches();
    user.ConferenceFlags = flags;
    msgbase::LoadConferenceList(false);
  }

  // What the reader does for "N" at the last message of the last
  // conference: every later queued conference's pointer and last header.
  int WalkQueue() {
    int found = 0, walked = 0;
    for (const auto& entry : msgbase::ConferenceList) {
      if (!msgbase::InReadingQueue(msgbase::MessageBase.CurrentHostUser, entry.Number)) continue;
      ++walked;
      msgbase::SelectMessageBase(msgbase::ConferenceBasePath(entry.Number));
      msgbase::ReadLastRead(host::Drop.UserNumber);
      msgbase::ReadHeader(static_cast<std::int32_t>(msgbase::HeaderCount()));
      if (msgbase::MessageBase.CurrentHeader.MessageNumber > msgbase::MessageBase.CurrentLastRead) ++found;
    }
    Queued = walked;
    return found;
  }
};

Boards& TheBoards() {
  static Boards boards;
  return boards;
}

template <typename Operation>
void CompareTrees(benchmark::State& state, Operation operation) {
  Boards& boards = TheBoards();
  double exactSeconds = 0, lowerSeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    boards.Use(false);
    auto start = std::chrono::steady_clock::now();
    operation(boards);
    exactSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    boards.Use(true);
    state.ResumeTiming();
    start = std::chrono::steady_clock::now();
    operation(boards);
    lowerSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  auto iterations = static_cast<double>(state.iterations());
  state.counters["exact_ms"] = exactSeconds * 1000 / iterations;
  state.counters["lower_ms"] = lowerSeconds * 1000 / iterations;
  state.counters["ratio_lower_to_exact"] = exactSeconds > 0 ? lowerSeconds / exactSeconds : 0;
}

bool HaveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// The system calls of one walk in a new process on a tree; -1 without strace.
long SyscallsOfWalk(bool lowerCase) {
  if (!HaveStrace()) return -1;
  auto count = [&](int walks) {
    std::string out = (TheBoards().Root / "strace.out").string();
    std::string command = "VOREK_BENCH_BOARD='" + TheBoards().Root.string() + "' VOREK_BENCH_TREE=" +
                          (lowerCase ? "lower" : "exact") + " VOREK_BENCH_WALKS=" + std::to_string(walks) +
                          " strace -f -c -o '" + out + "' /proc/" + std::to_string(::getpid()) +
                          "/exe >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return -1L;
    std::ifstream summary(out);
    long calls = -1;
    for (std::string line; std::getline(summary, line);) {
      std::istringstream fields(line);
      std::string percent, seconds, usecs, total;
      if (line.find(" total") != std::string::npos && (fields >> percent >> seconds >> usecs >> total))
        calls = std::strtol(total.c_str(), nullptr, 10);
    }
    return calls;
  };
  long once = count(1), none = count(0);
  return once < 0 || none < 0 ? -1 : once - none;
}

void BM_QueueWalk(benchmark::State& state) {
  CompareTrees(state, [&](Boards& boards) {
    if (boards.WalkQueue() != 0) state.SkipWithError("a queued conference had new mail");
  });
  // 784 of the 1,000: the host user's queue flags end there.
  state.counters["queued"] = TheBoards().Queued;
  if (TheBoards().Queued != 784) state.SkipWithError("the queue was not walked");
  long lower = SyscallsOfWalk(true), exact = SyscallsOfWalk(false);
  if (lower >= 0 && exact > 0) {
    state.counters["syscalls_lower"] = static_cast<double>(lower);
    state.counters["syscalls_exact"] = static_cast<double>(exact);
    state.counters["syscall_ratio_lower_to_exact"] = static_cast<double>(lower) / static_cast<double>(exact);
  }
}
BENCHMARK(BM_QueueWalk)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_EnterBigConference(benchmark::State& state) {
  CompareTrees(state, [&](Boards&) {
    session::LoadConference(1);
    if (msgbase::CurrentConferenceInfo.Position != BigConferenceMessages) state.SkipWithError("the pointer was not found");
  });
}
BENCHMARK(BM_EnterBigConference)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

namespace bench {

bool RunBoardWalker() {
  const char* board = std::getenv("VOREK_BENCH_BOARD");
  const char* tree = std::getenv("VOREK_BENCH_TREE");
  const char* walks = std::getenv("VOREK_BENCH_WALKS");
  if (board == nullptr || tree == nullptr || walks == nullptr) return false;
  Boards boards(board, false);
  boards.Use(std::string(tree) == "lower");
  for (int i = 0, n = std::atoi(walks); i < n; ++i) boards.WalkQueue();
  return true;
}

}  // namespace bench
