#include "session/session_state.h"

namespace session {

SessionState Session;

}  // namespace session
