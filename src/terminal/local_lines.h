// Lines for the local screen only: start-up messages and failure reports,
// never sent to the caller.
//
// They go to standard output, as plain lines. On a terminal whose locale is
// UTF-8 the code page 437 bytes are shown as their glyphs; anywhere else
// (a host capturing them in a log) the bytes are written as they are.
// Output is buffered and written when the program waits or ends.
#pragma once

#include <string_view>

namespace terminal {

// Part of a line, without ending it.
void LocalText(std::string_view text);
// The rest of a line, and the line end.
void LocalLine(std::string_view text);
void FlushLocalLines();

}  // namespace terminal
