// ZOT_ERR.LOG: one stamped line per program end, shared by all nodes, and
// continuation lines after a failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace session {

inline constexpr const char* ErrorLogName = "ZOT_ERR.LOG";

// "{1} [1995. 2. 3]( 9: 5: 7) " for node 1 at that moment.
std::string StampedPrefix(std::uint16_t node, const platform::LocalDateTime& when);
// "    {1} " followed by the left half block.
std::string ContinuationPrefix(std::uint16_t node);

// Append one line. While another node holds the log the open is retried a
// bounded number of times; a log that cannot be opened for another reason
// loses the line without a word.
void LogLine(std::uint16_t node, std::string_view text, bool stamped);

}  // namespace session
