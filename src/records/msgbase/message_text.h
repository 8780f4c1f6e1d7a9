// The body of the message being read, as lines.
//
// In the stored text the byte 0x01 ends a line and CR and LF are ignored;
// lines run on from one segment into the next. Loaded lines hold at most 79
// characters: a longer one wraps at its last space (the space is dropped),
// or after 79 characters when it has none. A message loads at most
// LoadedLinesLimit lines, followed by a line that says the rest is not shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace msgbase {

struct MessageTextState {
  std::vector<std::string> Lines;
  // The (header number, conference) of the last load; loading it again
  // does not read the file.
  std::int32_t LoadedHeader = -1;
  std::int32_t LoadedConference = -1;
};

extern MessageTextState MessageText;

inline constexpr std::size_t LoadedLineLimit = 79;
inline constexpr std::size_t LoadedLinesLimit = 2000;
inline constexpr const char* TextCutNotice = "*** The rest of this message is too long to be shown. ***";

// Load the body of CurrentHeader, header record k of the given conference.
void LoadMessageText(std::int32_t k, std::int32_t conference);
// Append stored text bytes to the lines being built.
void AppendStoredText(std::vector<std::string>& lines, const std::string& bytes);

}  // namespace msgbase
