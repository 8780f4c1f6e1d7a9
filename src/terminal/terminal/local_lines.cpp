// Local start-up lines.
#include "terminal/local_lines.h"

#include <string>

#include "platform/process.h"
#include "terminal/cp437.h"
#include "terminal/screen_model.h"
#include "util/local_notice.h"

namespace terminal {

namespace {
bool Holding = true;
LocalLineTarget Target = LocalLineTarget::StdOut;
std::string Buffer;  // held or not yet written; lines end in '\n'

// Code page 437 goes out as its glyphs in UTF-8 wherever the locale is
// UTF-8, as every program's text does: a terminal, or a host's log that a
// UTF-8 terminal shows later.
bool Glyphs(platform::Channel) { return platform::LocaleIsUtf8(); }

void WritePlain(LocalLineTarget target, const std::string& bytes) {
  if (bytes.empty() || target == LocalLineTarget::Nowhere) return;
  platform::Channel channel = target == LocalLineTarget::StdErr ? platform::Channel::StdErr : platform::Channel::StdOut;
  platform::WriteChannel(channel, Glyphs(channel) ? Cp437TextToUtf8(bytes) : bytes);
}

void WriteConsole(std::string_view bytes) {
  for (char c : bytes) {
    if (c == '\n')
      WriteScreenText("\r\n");
    else
      WriteScreenByte(static_cast<std::uint8_t>(c));
  }
}
}  // namespace

void LocalText(std::string_view text) {
  if (!Holding && Target == LocalLineTarget::Console)
    WriteConsole(text);
  else
    Buffer += text;
}

void LocalLine(std::string_view text) {
  LocalText(text);
  LocalText("\n");
}

void ReleaseLocalLines(LocalLineTarget target) {
  Holding = false;
  Target = target;
  if (target == LocalLineTarget::Console) {
    WriteConsole(Buffer);
    Buffer.clear();
  }
  FlushLocalLines();
}

void FlushLocalLines() {
  if (Holding) return;
  WritePlain(Target, Buffer);
  Buffer.clear();
}

void EndLocalLines() {
  WritePlain(Holding ? LocalLineTarget::StdOut : Target, Buffer);
  Buffer.clear();
}

bool LocalLinesHeld() { return Holding; }

void ResetLocalLines() {
  // Lines the records have for the sysop come here.
  util::SetLocalNoticeSink([](std::string_view text) { LocalLine(text); });
  Holding = true;
  Target = LocalLineTarget::StdOut;
  Buffer.clear();
}

}  // namespace terminal
