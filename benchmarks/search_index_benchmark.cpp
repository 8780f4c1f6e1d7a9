// The search index on a board of a million messages: the demo board with
// 80 conferences of 12,500 messages each (as many as a conference's .DAT
// can number: about 640 MB of .DAT), their words drawn from a vocabulary
// of 50,000 with Zipf's frequencies, one message in a thousand with the
// phrase "harbour cafe".
//
//   BM_SearchIndexBuild   `vorek INDEX REBUILD`, the real program: text
//                         indexed a second (target: 20 MB/s at least), the
//                         index's size against the .DAT files' (0.6 at
//                         most), the process's peak memory (64 MB at most)
//   BM_SearchFirstScreen  `vorek SEARCH TEXT <two words>`, the same in any
//                         field (BOTH), and a phrase in the text: the
//                         real program from exec to its tenth hit (a screen)
//                         on standard output (target: 50 ms at most), and
//                         the .DAT bytes read once in the same run (the
//                         search at least 20 times faster)
//   BM_SearchCatchUp      a search after another program appended 100
//                         messages: the time it takes beyond a search of an
//                         index that was fresh (target: 50 ms at most)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "msgbase/records.h"

#ifndef VOREK_BINARY
#error "VOREK_BINARY names the program under test"
#endif

namespace {

constexpr int Conferences = 80;
constexpr int PerConference = 12500;
constexpr int Vocabulary = 50000;

// A word of the vocabulary by its rank: letters that read like syllables.
std::string WordOf(int rank) {
  static const char* syllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "ti", "vo", "pe", "du", "ga", "ho", "ji",
                                    "be", "fu", "ze", "ci", "wa", "xo", "ly"};
  std::string word;
  int n = rank + 20;
  while (n > 0) {
    word += syllables[n % 20];
    n /= 20;
  }
  return word;
}

struct BigBoard {
  std::filesystem::path Drive, Root;
  std::uint64_t DatBytes = 0;
  std::string Drop;
  std::vector<std::string> Words;

  BigBoard() {
    Drive = std::filesystem::temp_directory_path() / ("vorek-index-bench-" + std::to_string(::getpid()));
    Root = Drive / "sf";
    std::string command = std::string(VOREK_MKDEMO) + " '" + Root.string() + "' >/dev/null";
    if (std::system(command.c_str()) != 0) std::abort();
    Drop = (Root / "SFDOORS.DAT").string();
    for (int r = 0; r < Vocabulary; ++r) Words.push_back(WordOf(r));
    // A pool of words in Zipf's proportions; each message is a stretch of it.
    std::mt19937 random(5);
    std::vector<double> weights(Vocabulary);
    for (int r = 0; r < Vocabulary; ++r) weights[static_cast<std::size_t>(r)] = 1.0 / (r + 1);
    std::discrete_distribution<int> zipf(weights.begin(), weights.end());
    std::vector<int> pool(4'000'000);
    for (int& w : pool) w = zipf(random);

    std::string conferences;
    for (int c = 1; c <= Conferences; ++c) {
      msgbase::Conference conference;
      conference.Name = "Conference " + std::to_string(c);
      msgbase::EncodeConference(conference);
      conferences.append(reinterpret_cast<const char*>(conference.Raw.data()), conference.Raw.size());
      std::string ptr, idx, dat;
      ptr.reserve(PerConference * 256);
      dat.reserve(PerConference * 5 * 128);
      for (int m = 1; m <= PerConference; ++m) {
        msgbase::MessageHeader h;
        h.From = "Caller " + std::to_string(random() % 400);
        h.To = "All";
        std::size_t at = random() % (pool.size() - 200);
        h.Subject = Words[static_cast<std::size_t>(pool[at])] + " " + Words[static_cast<std::size_t>(pool[at + 1])];
        h.DateTime = "12-13-26 10:00:00";
        h.MessageNumber = m;
        std::string text;
        const std::size_t words = 60 + random() % 60;
        for (std::size_t w = 0; w < words; ++w) {
          text += Words[static_cast<std::size_t>(pool[at + w])];
          text += w % 12 == 11 ? "\x01" : " ";
        }
        if (random() % 1000 == 0) text += "We met at the harbour cafe.\x01";
        msgbase::AppendTextSegments(dat, text, h);
        msgbase::AppendHeaderAndIndex(ptr, idx, h);
      }
      const std::string base = (Root / "message" / ("SFMSG" + std::string(c < 10 ? "0" : "") + std::to_string(c))).string();
      std::ofstream(base + ".PTR", std::ios::binary) << ptr;
      std::ofstream(base + ".IDX", std::ios::binary) << idx;
      std::ofstream(base + ".DAT", std::ios::binary) << dat;
      std::ofstream(base + ".LMR", std::ios::binary) << std::string(64, '\0');
      DatBytes += dat.size();
    }
    std::ofstream(Root / "SFMCONF.DAT", std::ios::binary) << conferences;
  }
  // VOREK_BENCH_KEEP set: the board stays, for a look at it afterwards.
  ~BigBoard() {
    if (std::getenv("VOREK_BENCH_KEEP") == nullptr) std::filesystem::remove_all(Drive);
    else std::fprintf(stderr, "the board stays in %s\n", Drive.c_str());
  }

  std::string DatPath(int c) const {
    return (Root / "message" / ("SFMSG" + std::string(c < 10 ? "0" : "") + std::to_string(c) + ".DAT")).string();
  }
};

BigBoard& Board() {
  static BigBoard board;
  return board;
}

struct ProcessRun {
  bool Ok = false;
  double Ms = 0;          // to the end, or to the line waited for
  std::string Out;
  long PeakKb = 0;
};

// The real program on the board, its output read; with `lines`, the time
// to that many lines of output.
ProcessRun RunVorek(const std::vector<std::string>& arguments, int lines = 0) {
  BigBoard& board = Board();
  ProcessRun run;
  int out[2];
  if (::pipe(out) != 0) return run;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 2);
    ::close(out[0]);
    if (::chdir((board.Root / "node1").c_str()) != 0) _exit(126);
    std::vector<char*> argv = {const_cast<char*>(VOREK_BINARY)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(VOREK_BINARY, argv.data());
    _exit(127);
  }
  ::close(out[1]);
  char buffer[65536];
  bool timed = false;
  for (;;) {
    ssize_t got = ::read(out[0], buffer, sizeof buffer);
    if (got <= 0) break;
    run.Out.append(buffer, static_cast<std::size_t>(got));
    if (lines > 0 && !timed && std::count(run.Out.begin(), run.Out.end(), '\n') >= lines) {
      run.Ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      timed = true;
    }
  }
  ::close(out[0]);
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  if (!timed) run.Ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run.PeakKb = usage.ru_maxrss;
  run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && (lines == 0 || timed);
  return run;
}

// Every .DAT byte read once, as the search without an index reads them.
double ReadDatOnce() {
  BigBoard& board = Board();
  static std::vector<char> buffer(1 << 20);
  auto start = std::chrono::steady_clock::now();
  for (int c = 1; c <= Conferences; ++c) {
    int fd = ::open(board.DatPath(c).c_str(), O_RDONLY);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_SearchIndexBuild(benchmark::State& state) {
  BigBoard& board = Board();
  for (auto _ : state) {
    ProcessRun run = RunVorek({board.Drop, "INDEX", "REBUILD"});
    if (!run.Ok) {
      state.SkipWithError("vorek INDEX failed");
      return;
    }
    // "Built afresh: N messages indexed (X MB of text) in T s"
    std::size_t at = run.Out.find("messages indexed (");
    double megabytes = at == std::string::npos ? 0 : std::atof(run.Out.c_str() + at + 18);
    const std::uint64_t indexBytes = std::filesystem::file_size(board.Root / "work" / "ZOTSRCH.FTS");
    state.counters["seconds"] = run.Ms / 1000;
    state.counters["text_MB"] = megabytes;
    state.counters["MB_per_s"] = megabytes / (run.Ms / 1000);
    state.counters["index_to_dat"] = static_cast<double>(indexBytes) / static_cast<double>(board.DatBytes);
    state.counters["dat_MB"] = static_cast<double>(board.DatBytes) / 1e6;
    state.counters["peak_MB"] = static_cast<double>(run.PeakKb) / 1024;
  }
}
BENCHMARK(BM_SearchIndexBuild)->Unit(benchmark::kMillisecond)->Iterations(1);

void FirstScreen(benchmark::State& state, const std::string& scope, const std::vector<std::string>& query) {
  BigBoard& board = Board();
  if (!std::filesystem::exists(board.Root / "work" / "ZOTSRCH.FTS")) RunVorek({board.Drop, "INDEX"});
  std::vector<std::string> arguments = {board.Drop, "SEARCH", scope};
  arguments.insert(arguments.end(), query.begin(), query.end());
  double searchMs = 0, floorMs = 0;
  std::size_t hits = 0;
  for (auto _ : state) {
    ProcessRun run = RunVorek(arguments, 10);
    if (!run.Ok) {
      state.SkipWithError("the search did not list ten hits");
      return;
    }
    searchMs += run.Ms;
    hits = static_cast<std::size_t>(std::count(run.Out.begin(), run.Out.end(), '\n'));
    floorMs += ReadDatOnce();
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["first_screen_ms"] = searchMs / n;
  state.counters["read_dat_ms"] = floorMs / n;
  state.counters["times_faster"] = searchMs > 0 ? floorMs / searchMs : 0;
  state.counters["hits"] = static_cast<double>(hits);
}

// Two words in the text, and in the text or a header field.
void BM_SearchFirstScreen_TwoWords(benchmark::State& state) {
  BigBoard& board = Board();
  FirstScreen(state, "TEXT", {board.Words[400], board.Words[700]});
}
BENCHMARK(BM_SearchFirstScreen_TwoWords)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SearchFirstScreen_TwoWordsAnywhere(benchmark::State& state) {
  BigBoard& board = Board();
  FirstScreen(state, "BOTH", {board.Words[400], board.Words[700]});
}
BENCHMARK(BM_SearchFirstScreen_TwoWordsAnywhere)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SearchFirstScreen_Phrase(benchmark::State& state) { FirstScreen(state, "TEXT", {"harbour cafe"}); }
BENCHMARK(BM_SearchFirstScreen_Phrase)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SearchCatchUp(benchmark::State& state) {
  BigBoard& board = Board();
  if (!std::filesystem::exists(board.Root / "work" / "ZOTSRCH.FTS")) RunVorek({board.Drop, "INDEX"});
  const std::vector<std::string> search = {board.Drop, "SEARCH", "TEXT", board.Words[400], board.Words[700]};
  const std::string base = (board.Root / "message" / "SFMSG40").string();
  std::mt19937 random(9);
  double extraMs = 0;
  for (auto _ : state) {
    RunVorek(search);  // fresh now
    ProcessRun fresh = RunVorek(search);
    // Another program appends 100 messages to conference 40.
    std::string ptr, idx, dat;
    {
      std::ifstream p(base + ".PTR", std::ios::binary), d(base + ".DAT", std::ios::binary);
      ptr.assign(std::istreambuf_iterator<char>(p), {});
      dat.assign(std::istreambuf_iterator<char>(d), {});
    }
    std::string newPtr, newIdx;
    for (int m = 0; m < 100; ++m) {
      msgbase::MessageHeader h;
      h.From = "Late Caller";
      h.To = "All";
      h.Subject = "Appended " + std::to_string(m);
      h.DateTime = "12-14-26 10:00:00";
      h.MessageNumber = static_cast<std::int32_t>((ptr.size() + newPtr.size()) / 256 + 1);
      std::string text;
      for (int w = 0; w < 90; ++w) text += board.Words[random() % 3000] + " ";
      msgbase::AppendTextSegments(dat, text, h);
      msgbase::AppendHeaderAndIndex(newPtr, newIdx, h);
    }
    std::ofstream(base + ".DAT", std::ios::binary | std::ios::trunc) << dat;
    std::ofstream(base + ".PTR", std::ios::binary | std::ios::app) << newPtr;
    std::ofstream(base + ".IDX", std::ios::binary | std::ios::app) << newIdx;
    ProcessRun caught = RunVorek(search);
    if (!fresh.Ok || !caught.Ok) {
      state.SkipWithError("a search failed");
      return;
    }
    extraMs += caught.Ms - fresh.Ms;
  }
  state.counters["catch_up_ms"] = extraMs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SearchCatchUp)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
