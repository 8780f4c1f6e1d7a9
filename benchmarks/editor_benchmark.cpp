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
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bench_support.h"
#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/message_base.h"
#include "platform/dos_files.h"
#include "platform/spell_dictionary.h"
#include "users/profile_file.h"
#include "writer/editor.h"
#include "writer/editor_text.h"
#include "writer/spelling_check.h"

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

// The editor run on `contents` with `keys` (then Ctrl-Z).
Measured RunKeysOn(const std::string& contents, const std::string& keys) {
  static const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vorek-editor-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::path file = dir / "MESSAGE.1";
  std::filesystem::remove(file);
  if (!contents.empty()) platform::ReplaceWholeFile(file.string(), contents);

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
  users::Profiles.BiographyDirectory = dir.string();
  msgbase::MessageHeader header;
  header.To = "All";
  header.From = "John Smith";
  header.Subject = "Bytes per key";
  std::uint8_t mode = 1;
  writer::RunEditor(header, file.string(), mode);
  terminal::FlushOutput();
  terminal::SetCallerLine(nullptr);
  std::filesystem::remove_all(dir);
  return {line.BytesPerKey};
}

Measured RunKeys(const std::string& keys) { return RunKeysOn("", keys); }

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

namespace {

// ---- Undo and redo ------------------------------------------------------------
//
//   undo_over_line_max   an undo or a redo of a one-line change: bytes sent
//                        beyond the changed line's length (goal: at most 24)
void BM_EditorUndoBytes(benchmark::State& state) {
  constexpr char CtrlU = 21, CtrlR = 18;
  // A line typed (one step), five characters put into its middle (a second
  // step), then undo, redo, undo, undo (the whole line), redo.
  std::string keys = Line70 + static_cast<char>(CtrlW) + std::string(MiddleColumn, static_cast<char>(CtrlD)) + Inserted;
  const std::size_t first = keys.size();
  keys += std::string{CtrlU, CtrlR, CtrlU, CtrlU, CtrlR};
  std::size_t overMax = 0, bytesMax = 0;
  for (auto _ : state) {
    Measured run = RunKeys(keys);
    overMax = bytesMax = 0;
    for (std::size_t i = 0; i < 5; ++i) {
      const std::size_t bytes = run.BytesPerKey[first + i];
      const std::size_t line = Line70.size() + (i == 1 ? Inserted.size() : 0);
      overMax = std::max(overMax, bytes > line ? bytes - line : 0);
      bytesMax = std::max(bytesMax, bytes);
    }
  }
  state.counters["undo_over_line_max"] = static_cast<double>(overMax);
  state.counters["undo_bytes_max"] = static_cast<double>(bytesMax);
}
BENCHMARK(BM_EditorUndoBytes)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- Spelling -----------------------------------------------------------------
//
// A 100-line message of about 1,000 words, 30 of them misspelt, checked
// against the system's English dictionary in a new process each time (the
// library and the dictionary load cold, as in a session):
//   load_ms              the library and the dictionary, once a session
//   scan_ms              every word of the message looked up, the 30 found
//   first_word_ms        from the check's key to the first word's
//                        suggestions, load included
//   waited_ms            all the caller waits for in the whole check when
//                        he takes 0.1 s a word (the next words' suggestions
//                        are searched meanwhile)
//   suggest_ms_mean/max  the dictionary's search for one word's suggestions
//   check_ms_keys_at_once  the whole check through the editor with every
//                        key there at once (no time to search ahead)
const char* const Common[] = {"the",   "of",    "and",   "to",    "in",     "is",    "that",  "for",
                              "it",    "as",    "was",   "with",  "be",     "by",    "on",    "not",
                              "he",    "this",  "are",   "or",    "his",    "from",  "at",    "which",
                              "but",   "have",  "an",    "had",   "they",   "you",   "were",  "their",
                              "one",   "all",   "we",    "can",   "her",    "has",   "there", "been",
                              "board", "message", "reply", "caller", "modem", "night", "files", "read"};
const char* const Misspelt[] = {"teh",       "recieve",  "definately", "wierd",    "seperate", "occured",
                                "untill",    "beleive",  "tommorow",   "accomodate", "adress",  "begining",
                                "wich",      "comming",  "concious",   "enviroment", "existance", "foriegn",
                                "goverment", "happend",  "independant", "knowlege",  "libary",   "neccessary",
                                "noticable", "occassion", "persue",    "realy",      "sucess",   "truely"};

std::string SpellingMessage() {
  std::string text;
  unsigned next = 7;
  int misspelt = 0;
  for (int line = 0; line < 100; ++line) {
    std::string row;
    for (int word = 0; word < 10; ++word) {
      next = next * 1103515245u + 12345u;
      const bool wrong = (line * 10 + word) % 33 == 5 && misspelt < 30;
      row += wrong ? Misspelt[misspelt++] : Common[(next >> 16) % (sizeof(Common) / sizeof(Common[0]))];
      row += ' ';
    }
    text += row + "\r\n";
  }
  return text;
}

double Ms(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

struct SpellFigures {
  double Load = 0, Scan = 0, FirstWord = 0, Waited = 0, SuggestMean = 0, SuggestMax = 0;
  int Unknown = 0;
};

// In a child process, so that the library and the dictionary load cold.
// The caller takes 0.1 s to decide on each word (quick: people take
// longer), while the suggestions of the next words are searched.
SpellFigures MeasureSpellingInChild(const std::filesystem::path& dir) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    SpellFigures f;
    config::Settings = {};
    config::Settings.CommonDirectory = dir.string();
    users::Profiles.CurrentProfile = users::NewProfile("John Smith");
    users::Profiles.BiographyDirectory = dir.string();
    writer::EditorText text = writer::LoadedText(platform::SplitTextLines(SpellingMessage()), writer::NormalWrap);
    auto t0 = std::chrono::steady_clock::now();
    std::string why;
    if (writer::PrepareSpelling(why)) {
      auto t1 = std::chrono::steady_clock::now();
      f.Load = Ms(t0, t1);
      std::vector<writer::UnknownWord> found;
      {
        writer::SpellingPass pass;
        writer::StartSpellingPass(pass, text);
        auto t2 = std::chrono::steady_clock::now();
        f.Scan = Ms(t1, t2);
        std::set<std::string> passed;
        int line = 1;
        std::size_t column = 0;
        double waited = Ms(t0, t2);
        while (auto word = writer::NextUnknownWord(pass, text, line, column, passed)) {
          auto a = std::chrono::steady_clock::now();
          (void)writer::SuggestionsFor(pass, word->Word);
          auto b = std::chrono::steady_clock::now();
          if (found.empty()) f.FirstWord = Ms(t0, b);
          waited += Ms(a, b);
          found.push_back(*word);
          line = word->Line;
          column = word->Start + word->Length;
          ::usleep(100000);
        }
        f.Waited = waited;
        writer::EndSpellingPass(pass);
      }
      f.Unknown = static_cast<int>(found.size());
      double sum = 0;
      for (const writer::UnknownWord& word : found) {
        auto a = std::chrono::steady_clock::now();
        (void)platform::DictionarySuggestions(word.Word, 9);
        auto b = std::chrono::steady_clock::now();
        sum += Ms(a, b);
        f.SuggestMax = std::max(f.SuggestMax, Ms(a, b));
      }
      f.SuggestMean = found.empty() ? 0 : sum / static_cast<double>(found.size());
    }
    (void)!::write(fds[1], &f, sizeof f);
    ::_exit(0);
  }
  ::close(fds[1]);
  SpellFigures f;
  (void)!::read(fds[0], &f, sizeof f);
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  return f;
}

// The whole check as a caller meets it, through the editor, in a child.
double WholeCheckInChild() {
  int fds[2];
  if (::pipe(fds) != 0) return 0;
  pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::string keys = {11, 'L'};
    keys += std::string(30, 'S');
    // The editor alone, then the editor with the check: the difference.
    auto a = std::chrono::steady_clock::now();
    RunKeysOn(SpellingMessage(), "");
    auto b = std::chrono::steady_clock::now();
    RunKeysOn(SpellingMessage(), keys);
    auto c = std::chrono::steady_clock::now();
    double ms = Ms(b, c) - Ms(a, b);
    (void)!::write(fds[1], &ms, sizeof ms);
    ::_exit(0);
  }
  ::close(fds[1]);
  double ms = 0;
  (void)!::read(fds[0], &ms, sizeof ms);
  ::close(fds[0]);
  ::waitpid(child, nullptr, 0);
  return ms;
}

void BM_SpellCheckMessage(benchmark::State& state) {
  if (writer::DictionaryBase().empty()) {
    state.SkipWithError("no English Hunspell dictionary installed (hunspell-en-us)");
    return;
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vorek-spell-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  SpellFigures worst;
  double check = 0;
  for (auto _ : state) {
    SpellFigures f = MeasureSpellingInChild(dir);
    worst.Load = std::max(worst.Load, f.Load);
    worst.Scan = std::max(worst.Scan, f.Scan);
    worst.FirstWord = std::max(worst.FirstWord, f.FirstWord);
    worst.SuggestMean = std::max(worst.SuggestMean, f.SuggestMean);
    worst.SuggestMax = std::max(worst.SuggestMax, f.SuggestMax);
    worst.Waited = std::max(worst.Waited, f.Waited);
    worst.Unknown = f.Unknown;
    check = std::max(check, WholeCheckInChild());
  }
  std::filesystem::remove_all(dir);
  state.counters["unknown_words"] = worst.Unknown;
  state.counters["load_ms"] = worst.Load;
  state.counters["scan_ms"] = worst.Scan;
  state.counters["first_word_ms"] = worst.FirstWord;
  state.counters["suggest_ms_mean"] = worst.SuggestMean;
  state.counters["suggest_ms_max"] = worst.SuggestMax;
  state.counters["waited_ms"] = worst.Waited;
  state.counters["check_ms_keys_at_once"] = check;
}
BENCHMARK(BM_SpellCheckMessage)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
