// Local start-up lines.
#include "terminal/local_lines.h"

#include <string>

#include "platform/process.h"
#include "terminal/cp437.h"

namespace terminal {

namespace {
std::string Pending;

bool ShowGlyphs() {
  // Decided once, on first use, from whether standard output is a terminal with a UTF-8 locale.
  static const bool glyphs = platform::IsTerminal(platform::Channel::StdOut) && platform::LocaleIsUtf8();
  return glyphs;
}
}  // namespace

void LocalText(std::string_view text) {
  if (ShowGlyphs())
    Pending += Cp437TextToUtf8(text);
  else
    Pending += text;
}

void LocalLine(std::string_view text) {
  LocalText(text);
  Pending += '\n';
}

// Everything buffered goes out in one write, and the buffer is emptied so nothing is written
// twice.
void FlushLocalLines() {
  if (Pending.empty()) return;
  platform::WriteChannel(platform::Channel::StdOut, Pending);
  Pending.clear();
}

}  // namespace terminal
