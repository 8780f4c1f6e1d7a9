// The per-user offline mail settings file.
#include "users/offline_settings.h"

#include <charconv>
#include <string_view>

#include "platform/dos_files.h"
#include "users/profile_file.h"

namespace users {

namespace {

// The whole text as a number, or false with `value` untouched: a line
// that is half a number ("7x") is unreadable, not its leading digits.
template <typename T>
bool ParseNumber(std::string_view text, T& value, int base = 10) {
  // Empty text is refused. A signed T accepts a leading minus ("-3"), and a value out of range
  // fails.
  T parsed{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed, base);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  value = parsed;
  return true;
}

// Empty words are dropped: "1,,2," gives "1" and "2". Spaces are kept, so " 2" later fails as a
// number.
std::vector<std::string_view> Words(std::string_view text, char separator) {
  std::vector<std::string_view> words;
  while (!text.empty()) {
    std::size_t cut = text.find(separator);
    std::string_view word = text.substr(0, cut);
    if (!word.empty()) words.push_back(word);
    if (cut == std::string_view::npos) break;
    text.remove_prefix(cut + 1);
  }
  return words;
}

}  // namespace

// "<hash>.QWK" in the biography directory, with no prefix.
std::string OfflineSettingsPath(const std::string& name) { return UserFilePath(name, "", ".QWK"); }

// Each line ends in CR LF. An empty Chosen still writes "chosen=" with nothing after it.
std::string FormatOfflineSettings(const OfflineSettings& s) {
  std::string out = "conferences=";
  out += s.QueueOnly ? "queue" : "chosen";
  out += "\r\nchosen=";
  for (std::size_t i = 0; i < s.Chosen.size(); ++i) out += (i ? "," : "") + std::to_string(s.Chosen[i]);
  out += "\r\nlimit.conference=" + std::to_string(s.PerConference);
  out += "\r\nlimit.total=" + std::to_string(s.Total);
  out += "\r\n";
  // Marks from before the reply journal, kept until it takes them over.
  if (!s.StoredMarks.empty()) {
    out += "stored=";
    char hex[17];
    for (std::size_t i = 0; i < s.StoredMarks.size(); ++i) {
      // 17 characters hold the 16 hex digits of any 64-bit value, so the conversion cannot run
      // short. The digits are lower case with no prefix.
      auto [end, error] = std::to_chars(hex, hex + sizeof hex, s.StoredMarks[i], 16);
      (void)error;
      if (i > 0) out += ' ';
      out.append(hex, end);
    }
    out += "\r\n";
  }
  return out;
}

// Lines without '=' and unknown keys are skipped. Keys must match exactly, so "limit.total =" is
// not recognised.
OfflineSettings ParseOfflineSettings(const std::vector<std::string>& lines) {
  OfflineSettings s;
  for (const std::string& line : lines) {
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string_view key(line.data(), eq), value(line.data() + eq + 1, line.size() - eq - 1);
    if (key == "conferences") {
      // Any value other than exactly "chosen", including an empty one, means the queue.
      s.QueueOnly = value != "chosen";
    } else if (key == "chosen") {
      s.Chosen.clear();  // a later line wins
      for (std::string_view word : Words(value, ',')) {
        std::int16_t n = 0;
        // Negative and unreadable words are dropped: "3,x,-1,7" gives 3 and 7.
        if (ParseNumber(word, n) && n >= 0) s.Chosen.push_back(n);
      }
    } else if (key == "limit.conference") {
      // An unreadable limit keeps the value from before, either 0 or an earlier line's value.
      ParseNumber(value, s.PerConference);
    } else if (key == "limit.total") {
      ParseNumber(value, s.Total);
    } else if (key == "stored") {
      // Unlike "chosen", each "stored" line adds to the marks already read.
      for (std::string_view word : Words(value, ' ')) {
        std::uint64_t mark = 0;
        if (ParseNumber(word, mark, 16)) s.StoredMarks.push_back(mark);
      }
    }
  }
  return s;
}

OfflineSettings LoadOfflineSettings(const std::string& name) {
  std::vector<std::string> lines;
  // A missing or unreadable file gives the defaults.
  if (platform::ReadTextFile(OfflineSettingsPath(name), lines) != platform::DosOk) return {};
  return ParseOfflineSettings(lines);
}

int SaveOfflineSettings(const std::string& name, const OfflineSettings& settings) {
  return platform::ReplaceWholeFile(OfflineSettingsPath(name), FormatOfflineSettings(settings));
}

}  // namespace users
