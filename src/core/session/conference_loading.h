// Entering a conference and moving its last-read pointer, as the caller
// sees it: the message base's work with the lines that tell him about it.
#pragma once

#include <cstdint>

namespace session {

// "Loading message base...Done!" and "Searching for last message read
// (LMR)...Done!" around opening conference `number` at the caller's
// last-read message.
void LoadConference(int number);
// The pointer moves forward to `highestRead` (never while previewing), with
// a notice.
void UpdateLastRead(std::int32_t highestRead);
// Every listed conference's last message number and the caller's pointer,
// read afresh and shown.
void ListLastMessages();

}  // namespace session
