// Loading a message body.
#include "msgbase/message_text.h"

#include "msgbase/message_base.h"

namespace msgbase {

MessageTextState MessageText;

void AppendStoredText(std::vector<std::string>& lines, const std::string& bytes) {
  for (char c : bytes) {
    if (c == '\x01') {
      lines.emplace_back();
      continue;
    }
    if (c == '\r' || c == '\n') continue;
    std::string& line = lines.back();
    line += c;
    if (line.size() < LoadedLineLimit) continue;
    auto space = line.find_last_of(' ');
    if (space == std::string::npos) {
      lines.emplace_back();
    } else {
      std::string rest = line.substr(space + 1);
      line.resize(space);
      lines.push_back(std::move(rest));
    }
  }
}

void LoadMessageText(std::int32_t k, std::int32_t conference) {
  if (MessageText.LoadedHeader == k && MessageText.LoadedConference == conference) return;
  MessageText.LoadedHeader = k;
  MessageText.LoadedConference = conference;
  MessageText.Lines.clear();
  if (HeaderCount() == 0) return;
  MessageText.Lines.emplace_back();
  const MessageHeader header = MessageBase.CurrentHeader;
  // A header that claims segments past the end of .DAT (a damaged or
  // half-written message) ends its text there, instead of repeating stale
  // buffer contents and reopening the file for every missing segment.
  for (std::uint32_t i = 0; i < header.NumSegs; ++i) {
    if (!ReadSegment(static_cast<std::int32_t>(header.StartSeg + i))) break;
    AppendStoredText(MessageText.Lines, MessageBase.CurrentSegment.Text);
    // However many line marks the files hold, memory stays bounded: the
    // rest is not loaded, and the reader says so.
    if (MessageText.Lines.size() > LoadedLinesLimit) {
      MessageText.Lines.resize(LoadedLinesLimit);
      MessageText.Lines.push_back(TextCutNotice);
      break;
    }
  }
}

}  // namespace msgbase
