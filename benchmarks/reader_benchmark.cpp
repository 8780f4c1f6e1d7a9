// One reader screen as a caller sees it: the real program on the demo board,
// the caller on a pseudo-terminal opened as the serial device of COM1 and
// driven through the built-in FOSSIL driver at 38,400 bps (the way a caller
// on a modem or a terminal server reaches the door), the sysop's screen a
// second pseudo-terminal. The caller types "N" and "P" in turn, each a
// whole new message on the screen, and the benchmark waits for the screen
// to end (the time line is drawn last); in the message index, "F" and "B",
// each a new page of 21 messages.
//
//   time per screen   key typed to screen complete, the median screen
//   syscalls          every system call the program makes for a screen,
//                     counted by `strace -c` over two sessions that differ
//                     only in the number of screens (skipped without strace)
//
// Next to them, the floors of the same run: a program on the same kind of
// line that only reads the key, reads the header and the text with pread,
// and writes the program's own bytes for the screen in one write (4 system
// calls). Its screens alternate with the program's, so that both are timed
// against the machine in the same state: each one's key comes after the
// other has drawn a screen (as a caller's key comes after a pause), and a
// screen timed back to back against a hot, idle-free partner on the same
// core says little about a door.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"

namespace {

constexpr int ScreensMeasured = 100;
constexpr std::int32_t ReaderStartsAt = 50;

struct ReaderBoard {
  std::filesystem::path Drive;  // the demo board lies in Drive/sf, the host's C:\SF
  std::filesystem::path Root;
  std::string Config;  // the node's VOREK.CFG as the demo has it

  ReaderBoard() {
    Drive = std::filesystem::temp_directory_path() / ("vorek-reader-bench-" + std::to_string(::getpid()));
    Root = Drive / "sf";
    std::string command = std::string(VOREK_MKDEMO) + " '" + Root.string() + "' >/dev/null";
    if (std::system(command.c_str()) != 0) std::abort();
    std::ifstream config(Root / "node1/VOREK.CFG", std::ios::binary);
    Config.assign(std::istreambuf_iterator<char>(config), {});
    // John Smith (user 1) has read conference 1 up to the middle: "N" and
    // "P" both have somewhere to go.
    std::fstream lmr(Root / "message/SFMSG01.LMR", std::ios::in | std::ios::out | std::ios::binary);
    lmr.seekp(4);
    char pointer[4] = {static_cast<char>(ReaderStartsAt), 0, 0, 0};
    lmr.write(pointer, 4);
  }
  ~ReaderBoard() { std::filesystem::remove_all(Drive); }

  // COM1 is the caller's line, `device`.
  void UseLine(const std::string& device) const {
    std::ofstream(Root / "node1/VOREK.CFG", std::ios::binary) << Config << "comport.1=" << device << "\r\n";
  }

  std::string DropFile() const {
    std::vector<std::string> lines = {"1", "john smith", "", "john", "38400", "1", "30", "0", "C:\\SF\\", "TRUE",
                                      "10", "0", "0", "0", "0", "86399", "", "", "TRUE", "38400", "TRUE", "2", "0",
                                      "1", "0", "0", "0", "0", "0", "0", "", "Springfield", "0"};
    std::string bytes;
    for (const auto& line : lines) bytes += line + "\r\n";
    std::string path = (Root / "SFDOORS.DAT").string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

ReaderBoard& Board() {
  static ReaderBoard board;
  return board;
}

struct Endpoint {
  int Fd = -1;
  std::string Seen;
  bool WaitFor(const std::string& text, int timeoutMs = 20000) { return bench::ReadUntil(Fd, Seen, text, timeoutMs); }
  // A key, what arrived before it forgotten.
  bool Type(char key) {
    Seen.clear();
    return ::write(Fd, &key, 1) == 1;
  }
};

// The caller's end of a serial line: the master of a pseudo-terminal in raw
// mode, its device's path in `device`. The device stays open here too, so
// that the line does not hang up between the programs that use it.
struct CallerPty {
  int Master = -1;
  int Device = -1;
  std::string Path;
  bool Open() {
    if (::openpty(&Master, &Device, nullptr, nullptr, nullptr) != 0) return false;
    struct termios modes;
    ::tcgetattr(Device, &modes);
    ::cfmakeraw(&modes);
    ::cfsetspeed(&modes, B38400);
    ::tcsetattr(Device, TCSANOW, &modes);
    Path = ::ttyname(Device);
    return true;
  }
  ~CallerPty() {
    if (Device >= 0) ::close(Device);
    if (Master >= 0) ::close(Master);
  }
};

// Keeps the sysop's screen drained so that the program never waits on it.
void DrainConsole(int master) {
  char buffer[8192];
  while (::read(master, buffer, sizeof buffer) > 0) {
  }
}

// The middle one: a screen the scheduler happened to delay says nothing
// about the program.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
  return values[values.size() / 2];
}

struct SessionResult {
  bool Ok = false;
  double MsPerScreen = 0;
  long SystemCalls = -1;
  double FloorMsPerScreen = 0;
};

// The keys that turn the screens (odd and even), and the caller's wait for
// the end of one: the same for the program and for the floor.
char ScreenKey(bool index, int i) { return index ? (i % 2 == 0 ? 'F' : 'B') : (i % 2 == 0 ? 'N' : 'P'); }
bool AwaitScreen(Endpoint& caller, bool index) {
  return index ? caller.WaitFor("2;2H>") : caller.WaitFor("PAGE ") && caller.WaitFor(" Left]");
}

// What a screen needs at the least, in a process of its own as the program
// is: the key read, the header and the text read with pread, the screen
// (the bytes the program sent for it) written at once. Its caller waits for
// a screen with the same code as the program's.
struct Floor {
  CallerPty Line;
  pid_t Pid = -1;
  Endpoint Caller;

  bool Start(const std::vector<std::string>& screens) {
    if (screens.size() < 2 || !Line.Open()) return false;
    ReaderBoard& board = Board();
    Pid = ::fork();
    if (Pid == 0) {
      ::close(Line.Master);
      int device = ::open(Line.Path.c_str(), O_RDWR | O_NOCTTY);
      ::close(Line.Device);
      int ptr = ::open((board.Root / "message/SFMSG01.PTR").c_str(), O_RDONLY);
      int dat = ::open((board.Root / "message/SFMSG01.DAT").c_str(), O_RDONLY);
      char header[256], text[2048], key = 0;
      for (int i = 0; ::read(device, &key, 1) == 1 && key != 'Z'; ++i) {
        if (::pread(ptr, header, sizeof header, (ReaderStartsAt + i % 2) * 256) < 0) break;
        if (::pread(dat, text, sizeof text, 0) < 0) break;
        const std::string& screen = screens[static_cast<std::size_t>(i % 2)];
        if (::write(device, screen.data(), screen.size()) < 0) break;
      }
      _exit(0);
    }
    Caller.Fd = Line.Master;
    return Pid > 0;
  }
  ~Floor() {
    if (Pid <= 0) return;
    if (!Caller.Type('Z')) ::kill(Pid, SIGKILL);
    ::waitpid(Pid, nullptr, 0);
  }
};

// A session: to the reader, `screens` screens (pages of the message index
// with `index`), out again; with `withFloorRuns`, the floor's screens in
// between. Under strace when `straceOutput` is given.
SessionResult RunSession(int screens, const std::string& straceOutput, bool index, bool withFloorRuns) {
  SessionResult result;
  ReaderBoard& board = Board();
  std::string drop = board.DropFile();
  CallerPty line;
  if (!line.Open()) return result;
  board.UseLine(line.Path);
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    ::close(line.Master);
    ::close(line.Device);
    if (::chdir((board.Root / "node1").c_str()) != 0) _exit(127);
    ::setenv("TERM", "xterm", 1);
    ::setenv("VOREK_DRIVE_C", board.Drive.c_str(), 1);
    if (straceOutput.empty()) {
      ::execl(VOREK_BINARY, "vorek", drop.c_str(), static_cast<char*>(nullptr));
    } else {
      ::execlp("strace", "strace", "-f", "-c", "-o", straceOutput.c_str(), VOREK_BINARY, drop.c_str(),
               static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  std::thread console([master] { DrainConsole(master); });
  Endpoint caller{line.Master, {}};
  bool ok = caller.WaitFor("FULL COLOR?") && caller.Type('y') && caller.WaitFor("Enter Command:") &&
            caller.Type('R') && caller.WaitFor(" Left]");
  // In the index a page ends with the cursor mark, on the first row after
  // a page key, on the message being read when the index opens.
  if (ok && index) ok = caller.Type('I') && caller.WaitFor(";2H>");
  // Two screens first, unmeasured: the floor sends their bytes. Then each
  // measured screen of the program is followed by one of the floor's, so
  // that both meet the machine in the same state.
  std::vector<std::string> firstScreens;
  for (int i = 0; ok && i < 2; ++i) {
    ok = caller.Type(ScreenKey(index, i)) && AwaitScreen(caller, index);
    firstScreens.push_back(caller.Seen);
  }
  Floor floor;
  bool withFloor = ok && withFloorRuns && floor.Start(firstScreens);
  auto timed = [](Endpoint& endpoint, bool index, int i, std::vector<double>& into) {
    auto start = std::chrono::steady_clock::now();
    bool done = endpoint.Type(ScreenKey(index, i)) && AwaitScreen(endpoint, index);
    into.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    return done;
  };
  std::vector<double> times, floorTimes;
  for (int i = 0; ok && i < screens; ++i) {
    ok = timed(caller, index, i, times);
    if (withFloor && !timed(floor.Caller, index, i, floorTimes)) withFloor = false;
  }
  result.FloorMsPerScreen = withFloor ? Median(floorTimes) : 0;
  if (ok && index) ok = caller.Type('R') && caller.WaitFor(" Left]");  // back to reading
  ok = ok && caller.Type('Q') && caller.WaitFor("Enter Command:") && caller.Type('Q') && caller.WaitFor("Quit Vorek?") &&
       caller.Type('Y');
  if (!ok) {
    std::fprintf(stderr, "reader session stalled; the caller last saw:\n%s\n",
                 caller.Seen.substr(caller.Seen.size() > 600 ? caller.Seen.size() - 600 : 0).c_str());
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  console.join();
  ::close(master);
  result.Ok = ok;
  result.MsPerScreen = Median(times);
  if (!straceOutput.empty()) {
    std::ifstream summary(straceOutput);
    for (std::string line; std::getline(summary, line);) {
      std::istringstream fields(line);
      std::string percent, secondsText, usecs, calls, rest;
      if (line.find(" total") != std::string::npos && (fields >> percent >> secondsText >> usecs >> calls))
        result.SystemCalls = std::strtol(calls.c_str(), nullptr, 10);
    }
  }
  return result;
}

bool HaveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// The screens of a session: reader screens, or with `index` index pages.
void MeasureScreens(benchmark::State& state, bool index) {
  double ms = 0, floorMs = 0;
  for (auto _ : state) {
    SessionResult run = RunSession(ScreensMeasured, "", index, true);
    if (!run.Ok || run.FloorMsPerScreen <= 0) {
      state.SkipWithError("the reader session did not run through");
      return;
    }
    ms += run.MsPerScreen;
    floorMs += run.FloorMsPerScreen;
  }
  auto iterations = static_cast<double>(state.iterations());
  state.counters["ms_per_screen"] = ms / iterations;
  state.counters["floor_ms"] = floorMs / iterations;
  state.counters["ratio_to_floor"] = floorMs > 0 ? ms / floorMs : 0;

  if (!HaveStrace()) return;
  std::string out = (Board().Drive / "strace.out").string();
  SessionResult one = RunSession(0, out, index, false);
  SessionResult many = RunSession(ScreensMeasured, out, index, false);
  if (one.Ok && many.Ok && one.SystemCalls >= 0 && many.SystemCalls >= 0) {
    double perScreen = static_cast<double>(many.SystemCalls - one.SystemCalls) / ScreensMeasured;
    state.counters["syscalls_per_screen"] = perScreen;
    state.counters["syscalls_floor"] = 4;
    state.counters["syscall_ratio"] = perScreen / 4;
  }
}

void BM_ReaderScreen(benchmark::State& state) { MeasureScreens(state, false); }
BENCHMARK(BM_ReaderScreen)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_IndexPage(benchmark::State& state) { MeasureScreens(state, true); }
BENCHMARK(BM_IndexPage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
