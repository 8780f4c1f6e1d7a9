// A caller's offline mail settings, in a small text file of ours beside his
// profile ("<hash>.QWK", as his taglines are "<hash>.TAG"), never in a host
// file: which conferences go into his packets, how many messages, and the
// marks of the messages his uploads stored (so that the same packet sent
// twice stores nothing twice).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace users {

struct OfflineSettings {
  bool QueueOnly = true;                 // the reading queue; else `Chosen`
  std::vector<std::int16_t> Chosen;      // conference numbers
  std::uint32_t PerConference = 0;       // 0: the board's limit
  std::uint32_t Total = 0;               // 0: the board's limit
  std::vector<std::uint64_t> StoredMarks;  // newest last, at most StoredMarksKept
};

inline constexpr std::size_t StoredMarksKept = 2000;

std::string OfflineSettingsPath(const std::string& name);
// The caller's settings; defaults when he has no file (or an unreadable
// line, which is skipped).
OfflineSettings LoadOfflineSettings(const std::string& name);
// Replaced whole; 0 or the DOS error.
int SaveOfflineSettings(const std::string& name, const OfflineSettings& settings);

std::string FormatOfflineSettings(const OfflineSettings& settings);
OfflineSettings ParseOfflineSettings(const std::vector<std::string>& lines);

}  // namespace users
