// Reading by thread on a big conference: 100,000 messages in about 30,000
// conversations, their replies interleaved across the whole conference
// (some joined by the store's thread numbers, some by subjects only).
//
//   BM_ThreadViewOpen   the conference's threads found, from a new process's
//                       state (no path or record of ours remembered, the
//                       files in the page cache), against reading the same
//                       .PTR once (target: 2 at most)
//   BM_ThreadStep       "]" to the next message of the thread, the message
//                       loaded as the reader loads it, against a plain step
//                       to the next message (target: 2 at most)
//
// Both report the memory the index holds, in bytes a header (a few).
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
#include "msgbase/message_text.h"
#include "msgbase/records.h"
#include "msgbase/threads.h"
#include "platform/dos_files.h"
#include "session/conference_threads.h"
#include "session/session_state.h"
#include "users/profile_file.h"

namespace {

constexpr int Messages = 100000;

struct ThreadBoard {
  std::filesystem::path Dir;
  bench::DiscardingLine Line;

  ThreadBoard() {
    Dir = std::filesystem::temp_directory_path() / ("vorek-thread-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    std::mt19937 random(11);
    std::string ptr, idx, dat;
    std::vector<std::int32_t> started;  // first numbers of conversations so far
    for (int m = 1; m <= Messages; ++m) {
      msgbase::MessageHeader h;
      h.MessageNumber = m;
      h.OriginalNumber = m;
      h.From = "Caller " + std::to_string(random() % 500);
      h.To = "All";
      h.DateTime = "12-13-26 10:00:00";
      if (started.empty() || random() % 10 < 3) {
        h.Subject = "Topic " + std::to_string(m);
        started.push_back(m);
      } else {
        // A reply to a conversation begun anywhere before: by number (as
        // the store writes it) or by subject alone (as a tosser does).
        std::int32_t root = started[random() % started.size()];
        h.Subject = "Re: Topic " + std::to_string(root);
        if (random() % 2 == 0) {
          h.ThreadMsg = true;
          h.OriginalNumber = root;
        }
      }
      msgbase::AppendTextSegments(dat, "A line of the message.\x01" "Another line.\x01", h);
      msgbase::AppendHeaderAndIndex(ptr, idx, h);
    }
    for (auto [name, bytes] : {std::pair{"SFMSG01.PTR", &ptr}, {"SFMSG01.IDX", &idx}, {"SFMSG01.DAT", &dat}}) {
      std::ofstream out(Dir / name, std::ios::binary);
      out << *bytes;
    }
    std::ofstream(Dir / "SFMSG01.LMR", std::ios::binary) << std::string(8, '\0');
    bench::StartQuietSession(Line);
    config::Settings.MessageDirectory = Dir.string();
    host::Drop.UserName = "Ann Lee";
    host::Drop.UserNumber = 1;
    users::Profiles.CurrentProfile = users::NewProfile("Ann Lee");
  }
  ~ThreadBoard() { std::filesystem::remove_all(Dir); }

  // A new process's state: nothing of ours remembered.
  void Forget() {
    platform::ForgetRememberedPaths();
    msgbase::InitRecordCaches();
    session::ForgetConferenceThreads();
    msgbase::SelectMessageBase(msgbase::ConferenceBasePath(1));
  }
};

ThreadBoard& Board() {
  static ThreadBoard board;
  return board;
}

double ReadPtrOnce(const ThreadBoard& board) {
  auto start = std::chrono::steady_clock::now();
  int fd = ::open((board.Dir / "SFMSG01.PTR").c_str(), O_RDONLY);
  static char buffer[1 << 20];
  while (::read(fd, buffer, sizeof buffer) > 0) {
  }
  ::close(fd);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_ThreadViewOpen(benchmark::State& state) {
  ThreadBoard& board = Board();
  double openMs = 0, floorMs = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    board.Forget();
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    std::string failure;
    const msgbase::ThreadIndex* index = session::ConferenceThreads(failure);
    openMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (index == nullptr || index->Numbers.size() != static_cast<std::size_t>(Messages)) {
      state.SkipWithError("the threads were not found");
      return;
    }
    bytes = index->Numbers.size() * sizeof(std::int32_t) * 3 + index->Readable.size() / 8 +
            index->Threads.size() * sizeof(msgbase::ThreadSummary);
    state.PauseTiming();
    floorMs += ReadPtrOnce(board);
    state.ResumeTiming();
  }
  state.counters["open_ms"] = openMs / static_cast<double>(state.iterations());
  state.counters["read_ptr_ms"] = floorMs / static_cast<double>(state.iterations());
  state.counters["ratio_to_reading_ptr"] = floorMs > 0 ? openMs / floorMs : 0;
  state.counters["bytes_per_header"] = static_cast<double>(bytes) / Messages;
}
BENCHMARK(BM_ThreadViewOpen)->Unit(benchmark::kMillisecond)->Iterations(10);

// What the reader does for a message once its position is decided.
void Load(std::int32_t position) {
  msgbase::HeaderCountHold oneCount;
  msgbase::ReadIndexEntry(position);
  msgbase::ReadHeader(position);
  msgbase::LoadMessageText(position, 1);
}

void BM_ThreadStep(benchmark::State& state) {
  ThreadBoard& board = Board();
  board.Forget();
  std::string failure;
  const msgbase::ThreadIndex* index = session::ConferenceThreads(failure);
  if (index == nullptr) {
    state.SkipWithError(failure.c_str());
    return;
  }
  // The longest conversation, stepped through again and again.
  std::size_t longest = 0;
  for (std::size_t t = 0; t < index->Threads.size(); ++t)
    if (index->Threads[t].Count > index->Threads[longest].Count) longest = t;
  const std::int32_t first = index->Threads[longest].First;
  std::int32_t record = first, plain = 1;
  double stepMs = 0, plainMs = 0;
  std::int64_t steps = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    index = session::ConferenceThreads(failure);  // as a step asks: still fresh?
    record = msgbase::NextInThread(*index, record);
    if (record < 0) record = first;
    Load(record + 1);
    auto middle = std::chrono::steady_clock::now();
    plain = plain >= Messages ? 1 : plain + 1;
    msgbase::HeaderCount();  // a plain step asks for the count
    Load(plain);
    auto end = std::chrono::steady_clock::now();
    stepMs += std::chrono::duration<double, std::milli>(middle - start).count();
    plainMs += std::chrono::duration<double, std::milli>(end - middle).count();
    ++steps;
  }
  state.counters["thread_step_us"] = stepMs * 1000 / static_cast<double>(steps);
  state.counters["plain_step_us"] = plainMs * 1000 / static_cast<double>(steps);
  state.counters["ratio_to_plain_step"] = plainMs > 0 ? stepMs / plainMs : 0;
  state.counters["thread_length"] = index->Threads[longest].Count;
}
BENCHMARK(BM_ThreadStep)->Iterations(2000);

}  // namespace
