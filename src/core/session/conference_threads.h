// The threads of the conference being read, for this caller: built the
// first time a thread is asked for, and again whenever the conference's
// headers changed on disk since (another node's message, a flag written).
#pragma once

#include <string>

#include "msgbase/threads.h"

namespace session {

// The thread index of the selected message base, fresh; nullptr when its
// headers cannot be read (with the reason in `failure`).
const msgbase::ThreadIndex* ConferenceThreads(std::string& failure);
// Forget what was built (a new session in this process).
void ForgetConferenceThreads();

}  // namespace session
