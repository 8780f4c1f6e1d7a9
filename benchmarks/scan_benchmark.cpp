// How fast the personal mail scan runs on a big board: 200 conferences of
// 5,000 messages each (1,000,000 index entries, a few hundred of them to the
// caller), the files in the page cache, output to a caller line that throws
// it away. Reported: index entries per second, and the ratio of the scan's
// time to plainly reading the same .IDX bytes in the same run (the target
// is 2 at most).
//
//   cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build --target vorek-benchmarks
//   build/vorek-benchmarks
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bench_support.h"
#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/conferences.h"
#include "msgbase/message_base.h"
#include "msgbase/records.h"
#include "platform/dos_files.h"
#include "reader/personal_mail.h"
#include "terminal/terminal.h"
#include "users/profile_file.h"
#include "util/name_hash.h"

namespace {

constexpr int Conferences = 200;
constexpr int MessagesEach = 5000;
constexpr int ToCallerEvery = 3001;  // a few hundred messages to the caller

struct Board {
  std::filesystem::path Dir;
  bench::DiscardingLine Line;
  std::int64_t Entries = 0;

  Board() {
    Dir = std::filesystem::temp_directory_path() / ("vorek-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    std::mt19937 random(7);
    const std::string caller = "Bench Caller";
    std::string conferences;
    for (int c = 1; c <= Conferences; ++c) {
      msgbase::Conference record;
      record.Name = "Conference " + std::to_string(c);
      msgbase::EncodeConference(record);
      conferences.append(reinterpret_cast<const char*>(record.Raw.data()), record.Raw.size());
      std::string number = std::to_string(c);
      if (number.size() < 2) number = "0" + number;
      std::string base = (Dir / ("SFMSG" + number)).string();
      std::string idx;
      idx.reserve(MessagesEach * 16);
      int ptr = ::open((base + ".PTR").c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
      // Headers are read only for a match: the others stay holes.
      if (::ftruncate(ptr, static_cast<off_t>(MessagesEach) * 256) != 0) std::abort();
      for (int m = 1; m <= MessagesEach; ++m) {
        bool toCaller = (c * MessagesEach + m) % ToCallerEvery == 0;
        std::uint32_t to = toCaller ? util::NameCrc(caller) : static_cast<std::uint32_t>(random());
        auto entry = msgbase::EncodeIndexEntry(
            {static_cast<std::int32_t>(random()), static_cast<std::int32_t>(to), m, m});
        idx.append(reinterpret_cast<const char*>(entry.data()), entry.size());
        if (toCaller) {
          msgbase::MessageHeader h;
          h.To = caller;
          h.From = "Somebody";
          h.Subject = "For you";
          h.MessageNumber = m;
          msgbase::EncodeHeader(h);
          if (::pwrite(ptr, h.Raw.data(), h.Raw.size(), static_cast<off_t>(m - 1) * 256) != 256) std::abort();
        }
      }
      ::close(ptr);
      std::ofstream(base + ".IDX", std::ios::binary) << idx;
      std::ofstream(base + ".DAT", std::ios::binary);
      std::ofstream(base + ".LMR", std::ios::binary) << std::string(8, '\0');
      Entries += MessagesEach;
    }
    std::ofstream(Dir / "SFMCONF.DAT", std::ios::binary) << conferences;

    config::Settings = {};
    config::Settings.MessageDirectory = Dir.string();
    host::Drop = {};
    host::Drop.UserName = caller;
    host::Drop.UserNumber = 1;
    host::Drop.BbsPath = Dir.string() + "/";
    users::Profiles.CurrentProfile = users::NewProfile(caller);
    bench::StartQuietSession(Line);
    msgbase::InitRecordCaches();
    msgbase::LoadConferenceList(false);
  }
  ~Board() { std::filesystem::remove_all(Dir); }

  // Every .IDX file read whole, as plainly as can be.
  std::int64_t ReadIndexFiles() const {
    std::int64_t bytes = 0;
    std::vector<char> buffer(1 << 16);
    for (int c = 1; c <= Conferences; ++c) {
      std::string number = std::to_string(c);
      if (number.size() < 2) number = "0" + number;
      int fd = ::open((Dir / ("SFMSG" + number + ".IDX")).c_str(), O_RDONLY);
      for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) bytes += n;
      ::close(fd);
    }
    return bytes;
  }
};

void BM_PersonalMailScan(benchmark::State& state) {
  static Board board;
  board.ReadIndexFiles();  // into the page cache
  double scanSeconds = 0, plainSeconds = 0;
  for (auto _ : state) {
    // From a new process's state: no path or listing of ours remembered.
    state.PauseTiming();
    platform::ForgetRememberedPaths();
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    reader::ScanPersonalMail();
    auto scanned = std::chrono::steady_clock::now();
    state.PauseTiming();
    benchmark::DoNotOptimize(board.ReadIndexFiles());
    auto read = std::chrono::steady_clock::now();
    state.ResumeTiming();
    scanSeconds += std::chrono::duration<double>(scanned - start).count();
    plainSeconds += std::chrono::duration<double>(read - scanned).count();
  }
  if (reader::LastScan.Scanned != 0xFFFF || reader::FoundList.empty()) state.SkipWithError("the scan did not run");
  state.counters["entries/s"] =
      benchmark::Counter(static_cast<double>(board.Entries) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
  state.counters["found"] = static_cast<double>(reader::FoundList.size());
  state.counters["ratio_to_plain_read"] = plainSeconds > 0 ? scanSeconds / plainSeconds : 0;
}
BENCHMARK(BM_PersonalMailScan)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // The queue walk counts a walker process's system calls: that process
  // walks and ends here.
  if (bench::RunBoardWalker()) return 0;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
