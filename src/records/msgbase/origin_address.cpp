// Origin lines.
#include "msgbase/origin_address.h"

#include "util/text.h"

namespace msgbase {

std::string OriginAddress(const std::vector<std::string>& lines) {
  // Walks from the last line back, so the message's own origin line is found before any quoted one
  // above it.
  for (std::size_t i = lines.size(); i-- > 0;) {
    const std::string& line = lines[i];
    if (line.rfind(" * Origin:", 0) != 0) continue;
    std::string result;
    auto node = line.find("Node_ID: ");
    // Skips the nine characters of "Node_ID: " and keeps at most 80 after them.
    if (node != std::string::npos) result = line.substr(node + 9, 80);
    if (result.empty()) {
      std::string rest;
      result = util::ParenthesizedPart(line, rest);
      // Under four characters is treated as no address, so the next parenthesized part is tried.
      if (result.size() < 4) {
        std::string after;
        result = util::ParenthesizedPart(rest, after);
      }
      if (result.size() < 4 && i + 1 < lines.size()) {
        std::string after;
        result = util::ParenthesizedPart(lines[i + 1], after);
      }
    }
    return result;
  }
  return {};
}

}  // namespace msgbase
