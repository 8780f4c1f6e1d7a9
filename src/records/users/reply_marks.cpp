// The reply journal: a small append-only text file under a lock.
#include "users/reply_marks.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "platform/console_tty.h"
#include "users/profile_file.h"
#include "util/byte_codec.h"

namespace users {

namespace {

using platform::DosError;
using platform::DosOk;

template <typename T>
bool Number(std::string_view text, T& value, int base) {
  T parsed{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed, base);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  value = parsed;
  return true;
}

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    std::size_t end = line.find(' ');
    words.push_back(line.substr(0, end));
    if (end == std::string_view::npos) break;
    line.remove_prefix(end);
  }
  return words;
}

std::string Hex(std::uint64_t mark) {
  char text[17];
  auto [end, error] = std::to_chars(text, text + sizeof text, mark, 16);
  (void)error;
  return std::string(text, end);
}

// One line onto the end of the journal, on the disk before this returns; a
// line that could not be written whole is taken back.
DosError Append(ReplyMarks& marks, const std::string& line) {
  std::string bytes = line + "\r\n";
  DosError error = platform::WriteAt(marks.File, marks.Size, util::ConstBytes(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()));
  if (error == DosOk) error = platform::SyncFile(marks.File);
  if (error != DosOk) {
    platform::TruncateFile(marks.File, marks.Size);
    return error;
  }
  marks.Size += bytes.size();
  ParseReplyMarks(bytes, marks);
  if (testhooks::AfterReplyMarkWrite != nullptr) testhooks::AfterReplyMarkWrite(line[0]);
  return DosOk;
}

}  // namespace

std::string ReplyMarksPath(const std::string& name) { return UserFilePath(name, "", ".RPM"); }

void ParseReplyMarks(std::string_view bytes, ReplyMarks& marks) {
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++marks.Lines;
    std::vector<std::string_view> w = Words(line);
    std::uint64_t mark = 0;
    if (w.size() < 2 || w[0].size() != 1 || !Number(w[1], mark, 16)) continue;  // not a line of ours
    if (w[0] == "S" && w.size() == 2) {
      marks.Stored[mark] = marks.Lines;
      marks.Pending.erase(mark);
    } else if (w[0] == "D" && w.size() == 2) {
      marks.Pending.erase(mark);
    } else if (w[0] == "P" && w.size() == 4) {
      ReplyIntent intent;
      if (Number(w[2], intent.Conference, 10) && Number(w[3], intent.HeadersBefore, 10) && !marks.Stored.count(mark))
        marks.Pending[mark] = intent;
    }
  }
}

DosError OpenReplyMarks(const std::string& name, ReplyMarks& marks, const std::function<bool(int)>& wait,
                        const std::vector<std::uint64_t>& legacy) {
  CloseReplyMarks(marks);
  marks = ReplyMarks{};
  marks.Path = ReplyMarksPath(name);
  for (int waited = 0;;) {
    platform::FileHandle file;
    DosError error = platform::OpenOrCreateFile(marks.Path, file);
    if (error != DosOk) return error;
    error = platform::LockFile(file, 0);
    if (error == platform::DosAccessDenied) {
      long long before = platform::MonotonicMilliseconds();
      if (!wait || !wait(waited)) return error;
      waited += static_cast<int>(std::max<long long>(1, platform::MonotonicMilliseconds() - before));
      continue;
    }
    if (error != DosOk) return error;
    // Another node trimmed the journal (a new file under the name) while
    // this one waited: the lock that counts is the new file's.
    if (!platform::StillAtPath(file, marks.Path)) continue;
    marks.File = std::move(file);
    break;
  }
  std::uint64_t size = 0;
  DosError error = platform::FileSize(marks.File, size);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (error == DosOk && size > 0)
    error = platform::ReadAt(marks.File, 0, std::span(reinterpret_cast<std::byte*>(bytes.data()), bytes.size()));
  if (error != DosOk) {
    CloseReplyMarks(marks);
    return error;
  }
  // A line cut short by a session that ended mid-write is no line: cut it
  // off, so that the next line starts on a line of its own.
  std::size_t whole = bytes.rfind('\n');
  whole = whole == std::string::npos ? 0 : whole + 1;
  if (whole < bytes.size()) {
    bytes.resize(whole);
    platform::TruncateFile(marks.File, whole);
  }
  marks.Size = whole;
  ParseReplyMarks(bytes, marks);
  if (marks.Size == 0)
    for (std::uint64_t mark : legacy)
      if ((error = Append(marks, "S " + Hex(mark))) != DosOk) return error;
  return DosOk;
}

DosError NoteReplyIntent(ReplyMarks& marks, std::uint64_t mark, std::int16_t conference, std::uint32_t headersBefore) {
  return Append(marks, "P " + Hex(mark) + " " + std::to_string(conference) + " " + std::to_string(headersBefore));
}

DosError NoteReplyStored(ReplyMarks& marks, std::uint64_t mark) { return Append(marks, "S " + Hex(mark)); }

DosError NoteReplyNotStored(ReplyMarks& marks, std::uint64_t mark) { return Append(marks, "D " + Hex(mark)); }

DosError TrimReplyMarks(ReplyMarks& marks, std::size_t keep) {
  if (!marks.File.IsOpen() || marks.Lines <= 2 * keep) return DosOk;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> byAge;  // (line, mark)
  for (const auto& [mark, line] : marks.Stored) byAge.emplace_back(line, mark);
  std::sort(byAge.begin(), byAge.end());
  std::size_t first = byAge.size() > keep ? byAge.size() - keep : 0;
  std::string bytes;
  for (std::size_t i = first; i < byAge.size(); ++i) bytes += "S " + Hex(byAge[i].second) + "\r\n";
  for (const auto& [mark, intent] : marks.Pending)
    bytes += "P " + Hex(mark) + " " + std::to_string(intent.Conference) + " " + std::to_string(intent.HeadersBefore) +
             "\r\n";
  // Written whole through a rename, still under the old file's lock: a node
  // waiting for it finds the name taken by the new file and opens that.
  DosError error = platform::ReplaceWholeFile(marks.Path, bytes);
  if (error != DosOk) return error;
  ReplyMarks fresh;
  fresh.Path = marks.Path;
  ParseReplyMarks(bytes, fresh);
  fresh.Size = bytes.size();
  fresh.File = std::move(marks.File);  // the old file's lock, given up at the close
  marks = std::move(fresh);
  return DosOk;
}

void CloseReplyMarks(ReplyMarks& marks) {
  if (marks.File.IsOpen()) {
    platform::UnlockFile(marks.File);
    platform::CloseFile(marks.File);
  }
}

}  // namespace users
