// How fast message search reads a big board without its index (the way
// every search went before the index, and goes when it cannot be used):
// 100,000 messages of about 1,500 bytes (20 conferences of 5,000; about
// 150 MB of .DAT and 25 MB of .PTR), searched for two words that occur in a
// few messages. Each run
// starts from a new process's state (no path or record of ours
// remembered), the files in the page cache. The floors, timed in the same
// run: reading the same .DAT bytes (a text search), and the same .PTR bytes
// (a search of From, To and Subject). The search holds a fixed amount of
// memory, whatever the size of the base: a block of headers and a window
// of text.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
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
#include "reader/message_search.h"
#include "users/profile_file.h"

namespace {

constexpr int Conferences = 20;
constexpr int MessagesEach = 5000;

struct SearchBoard {
  std::filesystem::path Dir;
  bench::DiscardingLine Line;

  SearchBoard() {
    Dir = std::filesystem::temp_directory_path() / ("vorek-search-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    std::mt19937 random(5);
    const char* words[] = {"modem", "board", "message", "door", "caller", "sysop", "echo", "net", "file", "menu",
                           "download", "upload", "tonight", "compiler", "really", "screen", "colour", "quote"};
    std::string conferences;
    for (int c = 1; c <= Conferences; ++c) {
      msgbase::Conference record;
      record.Name = "Conference " + std::to_string(c);
      msgbase::EncodeConference(record);
      conferences.append(reinterpret_cast<const char*>(record.Raw.data()), record.Raw.size());
      std::string ptr, idx, dat;
      for (int m = 1; m <= MessagesEach; ++m) {
        std::string text;
        while (text.size() < 1450) {
          std::string line;
          while (line.size() < 65) line += std::string(words[random() % 18]) + " ";
          text += line + "\x01";
        }
        // A few hundred messages hold both words, a few thousand one.
        if (random() % 400 == 0) text += "A zebra met a quokka.\x01";
        else if (random() % 40 == 0) text += "Only a zebra here.\x01";
        msgbase::MessageHeader h;
        h.DateTime = "12-13-26 10:00:00";
        h.From = std::string(words[random() % 18]) + " Sender";
        h.To = "All";
        h.Subject = random() % 300 == 0 ? "Zebra and quokka" : std::string("About the ") + words[random() % 18];
        h.MessageNumber = m;
        msgbase::AppendTextSegments(dat, text, h);
        msgbase::AppendHeaderAndIndex(ptr, idx, h);
      }
      if (dat.size() / msgbase::TextSegment::Size > 65536) std::abort();  // what a conference's segment numbers reach
      std::string base = (Dir / ("SFMSG" + std::string(c < 10 ? "0" : "") + std::to_string(c))).string();
      std::ofstream(base + ".PTR", std::ios::binary) << ptr;
      std::ofstream(base + ".IDX", std::ios::binary) << idx;
      std::ofstream(base + ".DAT", std::ios::binary) << dat;
      std::ofstream(base + ".LMR", std::ios::binary) << std::string(8, '\0');
    }
    std::ofstream(Dir / "SFMCONF.DAT", std::ios::binary) << conferences;
    config::Settings = {};
    config::Settings.MessageDirectory = Dir.string();
    config::Settings.SearchIndex = "OFF";  // the base read as it is, without the index
    host::Drop = {};
    host::Drop.UserName = "Bench Caller";
    host::Drop.UserNumber = 1;
    host::Drop.BbsPath = Dir.string() + "/";
    users::Profiles.CurrentProfile = users::NewProfile("Bench Caller");
    bench::StartQuietSession(Line);
    msgbase::InitRecordCaches();
    msgbase::LoadConferenceList(false);
  }
  ~SearchBoard() { std::filesystem::remove_all(Dir); }

  std::int64_t ReadFiles(const char* extension) const {
    std::int64_t bytes = 0;
    std::vector<char> buffer(1 << 20);
    for (int c = 1; c <= Conferences; ++c) {
      std::string name = "SFMSG" + std::string(c < 10 ? "0" : "") + std::to_string(c) + extension;
      int fd = ::open((Dir / name).c_str(), O_RDONLY);
      for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) bytes += n;
      ::close(fd);
    }
    return bytes;
  }
};

SearchBoard& Board() {
  static SearchBoard board;
  return board;
}

void RunSearch(benchmark::State& state, reader::SearchIn in, const char* floorFiles) {
  SearchBoard& board = Board();
  board.ReadFiles(".DAT");
  board.ReadFiles(".PTR");
  reader::SearchRequest request;
  request.Query = "zebra QUOKKA";
  request.In = in;
  double searchSeconds = 0, floorSeconds = 0;
  std::size_t hits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    platform::ForgetRememberedPaths();
    msgbase::InitRecordCaches();
    hits = 0;
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    reader::SearchMessages(
        request,
        [&hits](const reader::SearchHit&) {
          ++hits;
          return true;
        },
        {});
    auto done = std::chrono::steady_clock::now();
    state.PauseTiming();
    benchmark::DoNotOptimize(board.ReadFiles(floorFiles));
    auto read = std::chrono::steady_clock::now();
    state.ResumeTiming();
    searchSeconds += std::chrono::duration<double>(done - start).count();
    floorSeconds += std::chrono::duration<double>(read - done).count();
  }
  if (hits == 0) state.SkipWithError("the search found nothing");
  state.counters["hits"] = static_cast<double>(hits);
  state.counters["ratio_to_plain_read"] = floorSeconds > 0 ? searchSeconds / floorSeconds : 0;
}

void BM_SearchText(benchmark::State& state) { RunSearch(state, reader::SearchIn::Text, ".DAT"); }
void BM_SearchHeaders(benchmark::State& state) { RunSearch(state, reader::SearchIn::Headers, ".PTR"); }
BENCHMARK(BM_SearchText)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_SearchHeaders)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
