// The caller's reading queue: conference flag bits of his record in the
// host's user file, shared with the host. Conference c is bit (c - 1) mod 8
// of flag byte (c - 1) div 8; conference 1 is always in the queue.
#pragma once

#include "msgbase/records.h"

namespace conferences {

inline bool InReadingQueue(const msgbase::HostUser& user, int conference) {
  if (conference == 1) return true;
  if (conference < 1 || (conference - 1) / 8 >= static_cast<int>(user.ConferenceFlags.size())) return false;
  return (user.ConferenceFlags[static_cast<std::size_t>((conference - 1) / 8)] >> ((conference - 1) % 8) & 1) != 0;
}

inline void SetReadingQueue(msgbase::HostUser& user, int conference, bool inQueue) {
  if (conference <= 1 || (conference - 1) / 8 >= static_cast<int>(user.ConferenceFlags.size())) return;
  auto& byte = user.ConferenceFlags[static_cast<std::size_t>((conference - 1) / 8)];
  auto bit = static_cast<std::uint8_t>(1u << ((conference - 1) % 8));
  byte = static_cast<std::uint8_t>(inQueue ? byte | bit : byte & ~bit);
}

}  // namespace conferences
