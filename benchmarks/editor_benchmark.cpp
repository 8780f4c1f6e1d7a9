// What one typed key costs on the caller's line in the full-screen editor:
// at 2,400 bps every byte is 4 ms, so the bytes a key sends are what the
// caller feels as he types. The editor runs in-process on a line that hands
// it one key at a time and counts what it sends back between one key and
// the next.
//
//   end_bytes_max / end_bytes_mean    a 70-character line typed at the end
//                                     of the text (goal: at most 24)
//   middle_over_rest_max              characters typed into the middle of
//                                     that line: bytes beyond the rest of
//                                     the line they redraw (goal: at most 24)
//   paragraph_bytes_mean              a paragraph typed with its word wraps
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/message_base.h"
#include "users/profile_file.h"
#include "writer/editor.h"

namespace {

// Keys in, one at a time; the bytes sent after each key, until the next one
// is read, are that key's.
struct KeyByKeyLine : terminal::CallerLine {
  std::deque<std::uint8_t> Keys;
  std::vector<std::size_t> BytesPerKey;  // [i]: after key i
  std::size_t Since = 0;
  bool Started = false;

  void Send(std::uint8_t) override { ++Since; }
  void SendBlock(std::string_view bytes) override { Since += bytes.size(); }
  bool ByteWaiting() override { return !Keys.empty(); }
  std::uint8_t ReadByte() override {
    if (Started) BytesPerKey.push_back(Since);
    Started = true;
    Since = 0;
    std::uint8_t key = Keys.front();
    Keys.pop_front();
    return key;
  }
  bool CarrierDetected() override { return true; }
};

const std::string Line70 = "Now is the time for all good men to come to the aid of their party now";
constexpr std::uint8_t CtrlW = 23, CtrlD = 4, CtrlZ = 26;
constexpr int MiddleColumn = 35;
const std::string Inserted = "abcde";
const std::string Paragraph =
    "When the line is slow, every byte the editor sends is a byte the caller waits for before "
    "he sees his own letter. A door that redraws a whole line for one key makes a good typist "
    "wait a second or more at the end of each line, and he types ahead of his screen.";

struct Measured {
  std::vector<std::size_t> BytesPerKey;
};

Measured RunKeys(const std::string& keys) {
  static const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vorek-editor-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::path file = dir / "MESSAGE.1";
  std::filesystem::remove(file);

  KeyByKeyLine line;
  for (char c : keys) line.Keys.push_back(static_cast<std::uint8_t>(c));
  line.Keys.push_back(CtrlZ);
  bench::StartQuietSession(line);
  config::Settings = {};
  config::Settings.CommonDirectory = dir.string();
  host::Drop = {};
  host::Drop.UserName = "John Smith";
  host::Drop.City = "Springfield";
  host::Drop.BaudRate = 2400;
  users::Profiles.CurrentProfile = users::NewProfile("John Smith");
  msgbase::MessageHeader header;
  header.To = "All";
  header.From = "John Smith";
  header.Subject = "Bytes per key";
  std::uint8_t mode = 1;
  writer::RunEditor(header, file.string(), mode);
  terminal::FlushOutput();
  terminal::SetCallerLine(nullptr);
  return {line.BytesPerKey};
}

void BM_EditorBytesPerKey(benchmark::State& state) {
  std::string middle = Line70 + static_cast<char>(CtrlW) + std::string(MiddleColumn, static_cast<char>(CtrlD)) + Inserted;
  std::size_t endMax = 0, overRestMax = 0;
  double endMean = 0, paragraphMean = 0;
  for (auto _ : state) {
    Measured end = RunKeys(Line70);
    std::vector<std::size_t> typed(end.BytesPerKey.begin(), end.BytesPerKey.begin() + Line70.size());
    endMax = *std::max_element(typed.begin(), typed.end());
    endMean = 0;
    for (std::size_t b : typed) endMean += static_cast<double>(b);
    endMean /= static_cast<double>(typed.size());

    Measured mid = RunKeys(middle);
    overRestMax = 0;
    std::size_t first = Line70.size() + 1 + MiddleColumn;  // the first inserted key
    for (std::size_t i = 0; i < Inserted.size(); ++i) {
      std::size_t lineLength = Line70.size() + i + 1;  // after the insert
      std::size_t rest = lineLength - (MiddleColumn + i);
      std::size_t bytes = mid.BytesPerKey[first + i];
      overRestMax = std::max(overRestMax, bytes > rest ? bytes - rest : 0);
    }

    Measured paragraph = RunKeys(Paragraph);
    paragraphMean = 0;
    for (std::size_t i = 0; i < Paragraph.size(); ++i) paragraphMean += static_cast<double>(paragraph.BytesPerKey[i]);
    paragraphMean /= static_cast<double>(Paragraph.size());
  }
  state.counters["end_bytes_max"] = static_cast<double>(endMax);
  state.counters["end_bytes_mean"] = endMean;
  state.counters["middle_over_rest_max"] = static_cast<double>(overRestMax);
  state.counters["paragraph_bytes_mean"] = paragraphMean;
}
BENCHMARK(BM_EditorBytesPerKey)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
