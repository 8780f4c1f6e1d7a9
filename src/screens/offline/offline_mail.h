// Offline mail: the caller's packet of new mail (QWK) out, his replies
// (REP) in, over ZMODEM on his line, or through a directory for the sysop
// at the console.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "users/offline_settings.h"

namespace offline {

// The main menu's "O": download, upload, settings.
void OfflineMailMenu();

// A packet built in a directory of the work directory.
struct PackedPacket {
  std::string Directory;  // DOS path of the directory holding the files
  std::string Archive;    // DOS path of <BBSID>.QWK ("" when none was made)
  std::uint32_t Messages = 0;
  // Per conference, the highest message number packed: where the last-read
  // pointer goes once the packet has arrived.
  std::vector<std::pair<std::int16_t, std::int32_t>> LastPacked;
  std::string Failure;  // why no packet was made
  bool Stopped = false; // the caller left, or asked to stop, while packing
};

// Called after each conference with its number and the messages packed so
// far; returns false to stop.
using PackProgress = std::function<bool(std::int16_t conference, std::uint32_t packed)>;

// The caller's new messages of the conferences his settings choose, that
// he may read, within the limits, as a packet in the work directory.
PackedPacket BuildPacket(const users::OfflineSettings& settings, const PackProgress& progress);
// The last-read pointers moved to what was packed (never back). A pointer
// that cannot be read or written is left as it was and the others still
// move; what failed first is returned ("" when nothing did).
std::string MovePointersTo(const PackedPacket& packet);

// What became of each message of a REP: one line per message, or one for
// a packet refused whole.
struct ReplyReport {
  std::vector<std::string> Lines;
  std::uint32_t Stored = 0;
  bool Refused = false;  // the packet as a whole
};

// Store the replies of the REP archive at `repPath` (DOS path) as messages
// typed in the editor would be.
ReplyReport StoreReplies(const std::string& repPath);

}  // namespace offline
