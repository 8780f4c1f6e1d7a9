// How fast a caller's offline mail packet is made: 10,000 new messages of
// about 700 bytes each in one conference (60,000 segments, within what a
// conference's 16-bit segment numbers reach), packed into a QWK packet (the
// headers, the text converted, the indexes, the control files, the ZIP).
// Each run starts from a new process's state: no path or record of ours
// remembered. The floor, timed in the same run: reading the same .DAT text
// and compressing those bytes with zlib at the level the packet uses.
// Reported: `ratio_to_read_and_zlib` (the target is 2 at most).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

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
#include "offline/offline_mail.h"
#include "platform/dos_files.h"
#include "users/profile_file.h"

namespace {

constexpr int Messages = 10000;

struct PackBoard {
  std::filesystem::path Dir;
  bench::DiscardingLine Line;

  PackBoard() {
    Dir = std::filesystem::temp_directory_path() / ("vorek-pack-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir / "work");
    std::mt19937 random(11);
    const char* words[] = {"modem", "board", "message", "door", "caller", "sysop", "echo", "net", "file", "menu",
                           "download", "upload", "tonight", "compiler", "really", "screen", "colour", "quote"};
    msgbase::Conference conference;
    conference.Name = "Packed";
    msgbase::EncodeConference(conference);
    std::ofstream(Dir / "SFMCONF.DAT", std::ios::binary)
        .write(reinterpret_cast<const char*>(conference.Raw.data()), conference.Raw.size());
    std::string ptr, idx, dat;
    for (int m = 1; m <= Messages; ++m) {
      std::string text;
      while (text.size() < 690) {
        std::string line;
        while (line.size() < 65) line += std::string(words[random() % 18]) + " ";
        text += line + "\x01";
      }
      msgbase::MessageHeader h;
      h.DateTime = "12-13-26 10:00:00";
      h.From = "Somebody";
      h.To = m % 10 == 0 ? "Bench Caller" : "All";
      h.Subject = "Message " + std::to_string(m);
      h.MessageNumber = m;
      msgbase::AppendTextSegments(dat, text, h);
      msgbase::AppendHeaderAndIndex(ptr, idx, h);
    }
    if (dat.size() / msgbase::TextSegment::Size > 65536) std::abort();  // what a conference's segment numbers reach
    std::ofstream(Dir / "SFMSG01.PTR", std::ios::binary) << ptr;
    std::ofstream(Dir / "SFMSG01.IDX", std::ios::binary) << idx;
    std::ofstream(Dir / "SFMSG01.DAT", std::ios::binary) << dat;
    std::ofstream(Dir / "SFMSG01.LMR", std::ios::binary) << std::string(8, '\0');

    config::Settings = {};
    config::Settings.MessageDirectory = Dir.string();
    config::Settings.CommonDirectory = (Dir / "work").string();
    config::Settings.WorkDirectory = (Dir / "work").string();
    config::Settings.QwkConferenceLimit = Messages;
    config::Settings.QwkTotalLimit = 65535;
    host::Drop = {};
    host::Drop.UserName = "Bench Caller";
    host::Drop.UserNumber = 1;
    host::Drop.BbsPath = Dir.string() + "/";
    users::PrepareProfileFile();
    users::Profiles.CurrentProfile = users::NewProfile("Bench Caller");
    bench::StartQuietSession(Line);
    msgbase::InitRecordCaches();
    msgbase::LoadConferenceList(false);
  }
  ~PackBoard() { std::filesystem::remove_all(Dir); }

  // The floor: the text read plainly and compressed with zlib.
  std::size_t ReadAndCompress() const {
    std::string bytes;
    int fd = ::open((Dir / "SFMSG01.DAT").c_str(), O_RDONLY);
    char buffer[1 << 16];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    uLongf size = compressBound(bytes.size());
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 6);
    return size;
  }
};

void BM_PackTenThousandMessages(benchmark::State& state) {
  static PackBoard board;
  board.ReadAndCompress();  // into the page cache
  users::OfflineSettings settings;
  settings.QueueOnly = false;
  settings.Chosen = {1};
  double packSeconds = 0, floorSeconds = 0;
  std::uint32_t packed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    platform::ForgetRememberedPaths();
    msgbase::InitRecordCaches();
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    offline::PackedPacket packet = offline::BuildPacket(settings, {});
    auto done = std::chrono::steady_clock::now();
    state.PauseTiming();
    packed = packet.Messages;
    if (!packet.Failure.empty()) state.SkipWithError(packet.Failure.c_str());
    platform::RemoveDirectoryTree(packet.Directory);
    auto floorStart = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(board.ReadAndCompress());
    auto floorDone = std::chrono::steady_clock::now();
    state.ResumeTiming();
    packSeconds += std::chrono::duration<double>(done - start).count();
    floorSeconds += std::chrono::duration<double>(floorDone - floorStart).count();
  }
  if (packed != Messages) state.SkipWithError("not every message was packed");
  state.counters["messages"] = packed;
  state.counters["ratio_to_read_and_zlib"] = floorSeconds > 0 ? packSeconds / floorSeconds : 0;
}
BENCHMARK(BM_PackTenThousandMessages)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace
