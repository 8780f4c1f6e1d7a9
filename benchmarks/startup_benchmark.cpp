// Start-up on a big board, the real program as the host runs it: the demo
// board enlarged to 1,000 conferences (each with its four message-base
// files: 4,000 names in the message directory) and 10,000 (or 20,000) host
// users and VOREK profiles; `vorek` started for the sysop in a
// pseudo-terminal (a new process: exec and dynamic loading count), timed
// from the fork to the last byte of the main menu (the colour question
// answered), then quit.
// Next to it, in the same run, two floors: `cat` of the files start-up reads
// (the host's and ours that hold the records), and `cat` of exactly the files
// the session opens, found by running it once under `strace -e openat`
// (skipped without strace). Reported: milliseconds to the menu, the peak
// resident memory of each, and the time's ratio to each floor (targets: 1.5
// at most for the time, 4.5 MB for the memory, the same with 20,000 users).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "msgbase/records.h"
#include "users/profile_file.h"
#include "util/name_hash.h"
#include "util/record_fields.h"

#ifndef VOREK_BINARY
#error "VOREK_BINARY names the program under test"
#endif

namespace {

constexpr int BigConferences = 1000;

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteAll(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out) std::abort();
}

std::string AsText(const auto& raw) { return std::string(reinterpret_cast<const char*>(raw.data()), raw.size()); }

struct BigBoard {
  std::filesystem::path Root;
  std::vector<std::string> StartupFiles;

  explicit BigBoard(int bigUsers) {
    Root = std::filesystem::temp_directory_path() /
           ("vorek-startup-bench-" + std::to_string(::getpid()) + "-" + std::to_string(bigUsers));
    std::string command = std::string(VOREK_MKDEMO) + " '" + Root.string() + "' >/dev/null";
    if (std::system(command.c_str()) != 0) std::abort();

    std::string conferences = ReadAll(Root / "SFMCONF.DAT");
    for (auto n = conferences.size() / msgbase::Conference::Size + 1; n <= static_cast<std::size_t>(BigConferences); ++n) {
      msgbase::Conference c;
      c.Name = "Conference " + std::to_string(n);
      msgbase::EncodeConference(c);
      conferences += AsText(c.Raw);
    }
    WriteAll(Root / "SFMCONF.DAT", conferences);
    // Every conference has its files, as on a real board: the message
    // directory holds 4,000 names.
    for (int n = 1; n <= BigConferences; ++n) {
      std::string stem = (Root / "message" / ("SFMSG" + std::string(n < 10 ? "0" : "") + std::to_string(n))).string();
      for (const char* extension : {".PTR", ".IDX", ".DAT", ".LMR"})
        if (!std::filesystem::exists(stem + extension)) WriteAll(stem + extension, "");
    }

    std::string users = ReadAll(Root / "work/SFUSERS.DAT"), pointers = ReadAll(Root / "work/SFUSERS.PTR");
    for (auto n = users.size() / msgbase::HostUser::Size + 1; n <= static_cast<std::size_t>(bigUsers); ++n) {
      msgbase::HostUser u;
      u.LogonName = "USER " + std::to_string(n);
      u.UserSecurity = 20;
      u.OrgSecurity = 20;
      msgbase::EncodeHostUser(u);
      users += AsText(u.Raw);
      std::array<std::byte, msgbase::HostUserNameSize> name{};
      util::WritePascalString(name, 0, msgbase::HostUserNameSize - 1, u.LogonName);
      pointers += AsText(name);
    }
    WriteAll(Root / "work/SFUSERS.DAT", users);
    WriteAll(Root / "work/SFUSERS.PTR", pointers);

    std::string profiles = ReadAll(Root / "work/USERS.ZOT");
    for (auto n = profiles.size() / users::UserProfile::Size + 1; n <= static_cast<std::size_t>(bigUsers); ++n) {
      users::UserProfile p = users::NewProfile("User " + std::to_string(n));
      p.Alias = "Handle " + std::to_string(n);
      p.AliasCrc = static_cast<std::int32_t>(util::NameCrc(p.Alias));
      users::EncodeProfile(p);
      profiles += AsText(p.Raw);
    }
    WriteAll(Root / "work/USERS.ZOT", profiles);

    for (const char* file : {"SFDOORS.DAT", "node1/VOREK.CFG", "SFNODE.DAT", "SFMCONF.DAT", "work/SFUSERS.DAT",
                             "work/SFUSERS.PTR", "work/USERS.ZOT"})
      StartupFiles.push_back((Root / file).string());
  }
  ~BigBoard() { std::filesystem::remove_all(Root); }
};

// The high-water mark of a running process's resident memory. The kernel's
// rusage of an ended child is no use here: a forked child starts with the
// parent's mark, and exec keeps it.
long PeakKbOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

struct ChildRun {
  double Milliseconds = 0;
  long PeakKb = 0;
  bool Ok = false;
};

// `cat` of every file start-up reads, as a whole process from its fork to
// its end, its output thrown away (/dev/null): the bytes read and nothing
// more, as a host would time it beside the program.
ChildRun CatFilesTimed(const std::vector<std::string>& files) {
  ChildRun run;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    if (null < 0 || ::dup2(null, 1) < 0) _exit(126);
    std::vector<char*> argv{const_cast<char*>("cat")};
    for (const std::string& f : files) argv.push_back(const_cast<char*>(f.c_str()));
    argv.push_back(nullptr);
    ::execvp("cat", argv.data());
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.Milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// The same `cat` into a pipe read here; then it waits on its standard
// input, still running, so that its memory can be read.
ChildRun CatFiles(const std::vector<std::string>& files) {
  ChildRun run;
  std::uintmax_t expected = 0;
  for (const std::string& f : files) expected += std::filesystem::file_size(f);
  int out[2], in[2];
  if (::pipe(out) != 0 || ::pipe(in) != 0) return run;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    std::vector<char*> argv{const_cast<char*>("cat")};
    for (const std::string& f : files) argv.push_back(const_cast<char*>(f.c_str()));
    argv.push_back(const_cast<char*>("-"));
    argv.push_back(nullptr);
    ::execvp("cat", argv.data());
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  std::uintmax_t got = 0;
  char buffer[65536];
  for (ssize_t n; got < expected && (n = ::read(out[0], buffer, sizeof buffer)) > 0;) got += static_cast<std::size_t>(n);
  run.Milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  run.PeakKb = PeakKbOf(pid);
  ::close(in[1]);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.Ok = got == expected && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// With `straceOutput`, the session runs under strace, recording its opens.
ChildRun RunToMainMenu(const BigBoard& board, const std::string& straceOutput = {}) {
  ChildRun run;
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  std::string node = (board.Root / "node1").string(), drop = (board.Root / "SFDOORS.DAT").string();
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    if (::chdir(node.c_str()) != 0) _exit(127);
    ::setenv("TERM", "xterm", 1);
    if (!straceOutput.empty())
      ::execlp("strace", "strace", "-f", "-e", "trace=openat", "-o", straceOutput.c_str(), VOREK_BINARY, drop.c_str(),
               static_cast<char*>(nullptr));
    else
      ::execl(VOREK_BINARY, "vorek", drop.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  bool atMenu = bench::ReadUntil(master, seen, "FULL COLOR?", 20000) && ::write(master, "y", 1) == 1 &&
                bench::ReadUntil(master, seen, "Enter Command:", 20000);
  // The menu is whole at its last byte: what comes within a quiet moment
  // after the prompt still belongs to it.
  auto last = std::chrono::steady_clock::now();
  for (char buffer[4096];;) {
    pollfd p = {master, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) break;
    ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
    last = std::chrono::steady_clock::now();
  }
  run.Milliseconds = std::chrono::duration<double, std::milli>(last - start).count();
  run.PeakKb = PeakKbOf(pid);
  if (atMenu && ::write(master, "q", 1) == 1 && bench::ReadUntil(master, seen, "Quit Vorek?", 5000)) {
    if (::write(master, "y", 1) != 1) atMenu = false;
    bench::ReadUntil(master, seen, "\x01never\x01", 5000);  // until the program closes the terminal
  } else {
    ::kill(pid, SIGKILL);
    std::fprintf(stderr, "VOREK showed, last:\n%s\n", seen.substr(seen.size() > 600 ? seen.size() - 600 : 0).c_str());
    atMenu = false;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  run.Ok = atMenu;
  return run;
}

// Every regular file the session opened (but the system's libraries and
// locale files), in the order it first opened them; empty without strace.
std::vector<std::string> FilesTheSessionOpens(const BigBoard& board) {
  if (std::system("strace -V >/dev/null 2>&1") != 0) return {};
  std::string out = (board.Root / "opens.strace").string();
  if (!RunToMainMenu(board, out).Ok) return {};
  std::vector<std::string> files;
  std::ifstream trace(out);
  for (std::string line; std::getline(trace, line);) {
    auto open = line.find("openat(");
    auto first = line.find('"', open);
    auto last = first == std::string::npos ? first : line.find('"', first + 1);
    auto result = line.rfind(") = ");
    if (open == std::string::npos || last == std::string::npos || result == std::string::npos) continue;
    if (line.compare(result + 4, 1, "-") == 0) continue;  // a failed open
    std::string path = line.substr(first + 1, last - first - 1);
    for (const char* system : {"/proc/", "/dev/", "/sys/", "/etc/", "/usr/", "/lib"})
      if (path.rfind(system, 0) == 0) path.clear();
    if (path.empty() || path.front() != '/' || !std::filesystem::is_regular_file(path)) continue;
    if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(path);
  }
  return files;
}

void BM_StartupToMainMenu(benchmark::State& state) {
  // Boards by number of users: the memory must not grow with it.
  static std::map<int, std::unique_ptr<BigBoard>> boards;
  auto& slot = boards[static_cast<int>(state.range(0))];
  if (!slot) slot = std::make_unique<BigBoard>(static_cast<int>(state.range(0)));
  BigBoard& board = *slot;
  CatFiles(board.StartupFiles);  // into the page cache
  std::vector<std::string> opened = FilesTheSessionOpens(board);
  double vorekMs = 0, catMs = 0, catOpenedMs = 0;
  long vorekKb = 0, catKb = 0;
  for (auto _ : state) {
    ChildRun vorek = RunToMainMenu(board);
    state.PauseTiming();
    ChildRun cat = CatFilesTimed(board.StartupFiles);
    cat.PeakKb = CatFiles(board.StartupFiles).PeakKb;
    ChildRun catOpened = opened.empty() ? ChildRun{0, 0, true} : CatFilesTimed(opened);
    state.ResumeTiming();
    if (!vorek.Ok || !cat.Ok || !catOpened.Ok) {
      state.SkipWithError("VOREK did not reach its main menu");
      return;
    }
    vorekMs += vorek.Milliseconds;
    catMs += cat.Milliseconds;
    catOpenedMs += catOpened.Milliseconds;
    vorekKb = std::max(vorekKb, vorek.PeakKb);
    catKb = std::max(catKb, cat.PeakKb);
  }
  auto iterations = static_cast<double>(state.iterations());
  state.counters["vorek_ms"] = vorekMs / iterations;
  state.counters["cat_ms"] = catMs / iterations;
  state.counters["ratio_to_cat"] = catMs > 0 ? vorekMs / catMs : 0;
  if (!opened.empty()) {
    state.counters["files_opened"] = static_cast<double>(opened.size());
    state.counters["cat_opened_ms"] = catOpenedMs / iterations;
    state.counters["ratio_to_cat_opened"] = catOpenedMs > 0 ? vorekMs / catOpenedMs : 0;
  }
  state.counters["vorek_peak_MB"] = static_cast<double>(vorekKb) / 1024;
  state.counters["cat_peak_MB"] = static_cast<double>(catKb) / 1024;
}
BENCHMARK(BM_StartupToMainMenu)->Unit(benchmark::kMillisecond)->Arg(10000)->Arg(20000)->Iterations(5)->UseRealTime();

}  // namespace
