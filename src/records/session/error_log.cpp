// The shared error log.
#include "session/error_log.h"

#include "platform/dos_files.h"
#include "platform/process.h"

namespace session {

namespace {
// Another node appending at the same moment holds the file only briefly.
constexpr int LogOpenTries = 20;
// 20 tries 50 ms apart: about a second of sleeping at most before the line is dropped.
constexpr int LogRetryMilliseconds = 50;

// Pads one digit with a leading space: 5 gives " 5", 12 gives "12".
std::string Width2(int n) {
  std::string text = std::to_string(n);
  return text.size() < 2 ? std::string(" ") + text : text;
}
}  // namespace

std::string StampedPrefix(std::uint16_t node, const platform::LocalDateTime& when) {
  return std::string("{") + std::to_string(node) + "} [" + std::to_string(when.Year) + "." + Width2(when.Month) + "." +
         Width2(when.Day) + "](" + Width2(when.Hour) + ":" + Width2(when.Minute) + ":" + Width2(when.Second) +
         ") ";
}

std::string ContinuationPrefix(std::uint16_t node) { return std::string("    {") + std::to_string(node) + "} \xDD"; }

void LogLine(std::uint16_t node, std::string_view text, bool stamped) {
  std::string line = stamped ? StampedPrefix(node, platform::Now()) : ContinuationPrefix(node);
  line += text;
  line += "\r\n";
  // Each try first appends without creating the file. Only a missing log leads to a second call
  // that creates it. Any result other than access denied ends the loop, whether it succeeded or
  // not.
  for (int attempt = 0; attempt < LogOpenTries; ++attempt) {
    platform::DosError error = platform::AppendToFile(ErrorLogName, line, false);
    if (error == platform::DosFileNotFound) error = platform::AppendToFile(ErrorLogName, line, true);
    if (error != platform::DosAccessDenied) return;
    platform::SleepMilliseconds(LogRetryMilliseconds);
  }
}

}  // namespace session
