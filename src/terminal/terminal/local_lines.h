// Lines for the local screen only: start-up messages and failure reports,
// never sent to the caller.
//
// Until it is known which line is the caller's, lines are held. Then they
// go where they belong:
//   - onto the local console when it is shown on this terminal;
//   - otherwise as plain lines on standard output, which a host may capture
//     in a log;
//   - but never to the caller: when standard output is the caller's line
//     they go to standard error if that is another file, else nowhere.
// A start-up that ends while lines are still held writes them to standard
// output. Plain lines on a UTF-8 terminal show code page 437 as glyphs;
// anywhere else the bytes are written as they are.
#pragma once

#include <string_view>

namespace terminal {

enum class LocalLineTarget { Console, StdOut, StdErr, Nowhere };

// Part of a line, without ending it.
void LocalText(std::string_view text);
// The rest of a line, and the line end.
void LocalLine(std::string_view text);
// From now on lines go to `target`; held lines go there first.
void ReleaseLocalLines(LocalLineTarget target);
// Write buffered plain lines (held ones stay held).
void FlushLocalLines();
// The program ends: write what is buffered, held lines to standard output.
void EndLocalLines();
// Lines are still held: it is not yet known where they go.
bool LocalLinesHeld();
// Start holding again (a new program run in the same process).
void ResetLocalLines();

}  // namespace terminal
