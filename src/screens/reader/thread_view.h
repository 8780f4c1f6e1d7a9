// Reading by thread: a conversation's own list, and the conference one line
// per thread (see msgbase/threads.h for what a thread is). Both page and
// move as the message index does; Enter (or S, R) takes the marked line,
// Q goes back without one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reader {

// What the caller chose.
struct ThreadChoice {
  std::int32_t Position = 0;        // the header record to read (from 1); 0: none
  std::vector<std::int32_t> Walk;   // reading new by thread: the records to read, in order (from 1)
};

// The list of the thread of the message at `position` (from 1): its first
// message and its replies in order, the current one marked. "T" goes on to
// the conference by thread (back to it, when it was opened from there).
ThreadChoice ThreadList(std::int32_t position, bool fromConferenceView = false);
// The conference by thread: one line per thread, by its latest message,
// with its replies and how many are new to the caller; Enter opens a
// thread's list, "W" reads the new messages thread after thread.
ThreadChoice ConferenceByThread(std::int32_t position);

// "Thread: 3 of 7" for the message at `position`, "" when it is in no
// thread the caller may read (or the headers cannot be read).
std::string ThreadPlaceText(std::int32_t position);

}  // namespace reader
