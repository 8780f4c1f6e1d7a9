// The thread index, kept for the conference being read.
#include "session/conference_threads.h"

#include "session/session_state.h"

namespace session {

namespace {

msgbase::ThreadIndex Threads;

}  // namespace

const msgbase::ThreadIndex* ConferenceThreads(std::string& failure) {
  if (msgbase::ThreadIndexFresh(Threads)) return &Threads;
  if (!msgbase::BuildThreadIndex(Threads, MayReadGlance, failure)) return nullptr;
  return &Threads;
}

void ForgetConferenceThreads() { Threads = msgbase::ThreadIndex{}; }

}  // namespace session
