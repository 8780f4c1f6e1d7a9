/*
 * Builds the text of a host drop file for one caller and drives the caller's end of a descriptor,
 * adding everything read to Seen.
 */
#include "support/remote_caller.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <ctime>
#include <vector>

namespace testsupport {

std::string DropFileText(const DropCaller& c) {
  std::time_t t = std::time(nullptr);
  std::tm local;
  localtime_r(&t, &local);
  // The session start is the local time in seconds after midnight, so 10:30:05 gives 37805.
  std::string now = std::to_string(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
  std::vector<std::string> lines = {c.Number, c.Name, "", c.FirstName, c.Rate, "1", "30", "0", "C:\\SF\\", c.Ansi,
                                    c.Security, "0", "0", "0", now, "1800", "", "", c.CallerRate, c.LockedRate,
                                    c.ErrorCorrection, c.LastConference, "0", c.Node, "0", "0", "0", "0", "0", "0", "",
                                    c.City, "0"};
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\r\n";
  return bytes;
}

bool CallerEnd::WaitFor(const std::string& text, int timeoutMs) {
  // Counts the time-out in 20 ms polling slices rather than measuring it. A closed or failed read
  // ends the wait, judged on whatever text has arrived.
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    if (Seen.find(text) != std::string::npos) return true;
    pollfd p = {Fd, POLLIN, 0};
    if (poll(&p, 1, 20) > 0) {
      char buffer[4096];
      ssize_t n = read(Fd, buffer, sizeof buffer);
      if (n <= 0) return Seen.find(text) != std::string::npos;
      Seen.append(buffer, static_cast<std::size_t>(n));
    }
  }
  return false;
}

void CallerEnd::Type(const std::string& keys) {
  ASSERT_EQ(write(Fd, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

}  // namespace testsupport
