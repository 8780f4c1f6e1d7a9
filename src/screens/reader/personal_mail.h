// The personal mail scan and the TO YOU queue: every conference of the
// caller (or only those in his reading queue) is scanned for new messages
// and for messages to him he has not yet received; the personal reader then
// shows those one after another, across conferences.
#pragma once

#include <cstdint>
#include <vector>

namespace reader {

struct FoundMessage {
  std::int16_t Conference = 0;
  std::int32_t Record = 0;  // header record in that conference
};

// The TO YOU queue, in the order the scan found the messages.
extern std::vector<FoundMessage> FoundList;

void ClearFoundList();
void AppendFound(std::int16_t conference, std::int32_t record);

// What the last scan counted; 16-bit counts that stop at 65,535.
struct ScanTotals {
  std::uint16_t ToYou = 0;
  std::uint16_t Received = 0;
  std::uint16_t Scanned = 0;
  std::uint16_t New = 0;
  bool Aborted = false;
};
extern ScanTotals LastScan;

// Keys, carrier and clock during a long pass over the base: true when it is
// to stop (Space, unless the scan was started not to stop; the caller gone
// or out of time). Keys waiting are taken.
bool ScanInterrupted();
void ScanPersonalMail();
void ReadPersonalMail();
// The personal reader over `list`, across conferences, with its keys; the
// help key shows `helpId`. The caller's last-read pointers do not move.
void WalkFoundMessages(const std::vector<FoundMessage>& list, const char* helpId);

}  // namespace reader
