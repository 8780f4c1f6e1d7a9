// The message index: the current conference's messages one per line, 22
// to a page, with a cursor; the reader goes on at the chosen message.
#pragma once

#include <cstdint>
#include <string>

namespace reader {

// The highlight text, kept for the session (at most 20 characters).
extern std::string HighlightText;

// The record number of the first line of the page that holds `position`.
std::int32_t IndexPageTop(std::int32_t position);
bool HighlightMatches(const std::string& text);
// Returns the chosen header record number (or the cursor when the session
// ends).
std::int32_t MessageIndex(std::int32_t count, std::int32_t position);

}  // namespace reader
