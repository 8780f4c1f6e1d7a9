/*
 * Keeps the session state; a caller is sysop once his security level reaches the configured one.
 */
#include "session/session_state.h"

#include "config/settings.h"
#include "host/drop_file.h"

namespace session {

SessionState Session;

bool IsSysop() { return config::Settings.SysopSecurity <= static_cast<int>(host::Drop.SecurityLevel); }

}  // namespace session
