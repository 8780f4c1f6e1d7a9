// A caller's offline mail settings, in a small text file of ours beside his
// profile ("<hash>.QWK", as his taglines are "<hash>.TAG"), never in a host
// file: which conferences go into his packets and how many messages. The
// marks of the replies his uploads stored live in their own journal
// (users/reply_marks.h); a file from before it may still hold some on its
// "stored=" line, which the journal takes over.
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
  std::vector<std::uint64_t> StoredMarks;  // from before the journal, newest last
};

std::string OfflineSettingsPath(const std::string& name);
// The caller's settings; defaults when he has no file (or an unreadable
// line, which is skipped).
OfflineSettings LoadOfflineSettings(const std::string& name);
// Replaced whole; 0 or the DOS error.
int SaveOfflineSettings(const std::string& name, const OfflineSettings& settings);

std::string FormatOfflineSettings(const OfflineSettings& settings);
OfflineSettings ParseOfflineSettings(const std::vector<std::string>& lines);

}  // namespace users
