/*
 * Holds the one SessionState and the caller's rights. Sysop status compares the drop file's
 * security level with the configured sysop level. A name is the caller's when it equals the drop
 * file's user name or the current profile's alias. The message rules read either the message
 * base's current header or a header glanced at during a pass.
 */
#include "session/session_state.h"

#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/message_base.h"
#include "users/profile_file.h"

namespace session {

SessionState Session;

// Equal counts as sysop: SysopSecurity 100 with a level of 100 passes.
bool IsSysop() { return config::Settings.SysopSecurity <= static_cast<int>(host::Drop.SecurityLevel); }

bool IsCaller(const std::string& name) {
  const std::string& alias = users::Profiles.CurrentProfile.Alias;
  return (!host::Drop.UserName.empty() && name == host::Drop.UserName) || (!alias.empty() && name == alias);
}

bool MayReadMessage() {
  const msgbase::MessageHeader& h = msgbase::MessageBase.CurrentHeader;
  if (!h.Deleted && (IsCaller(h.To) || IsCaller(h.From))) return true;
  // Reached only when the caller is neither sender nor addressee, or the message is deleted; then
  // a private or deleted message needs a sysop.
  return (!h.Private && !h.Deleted) || IsSysop();
}

// Gives the same answer as MayReadMessage but checks the common case first, so a public, undeleted
// header costs no name comparisons.
bool MayReadGlance(const msgbase::HeaderGlance& h) {
  if (!h.Private && !h.Deleted) return true;  // most messages: no names to compare
  auto caller = [](std::string_view name) {
    const std::string& alias = users::Profiles.CurrentProfile.Alias;
    return (!host::Drop.UserName.empty() && name == host::Drop.UserName) || (!alias.empty() && name == alias);
  };
  if (!h.Deleted && (caller(h.To) || caller(h.From))) return true;
  return (!h.Private && !h.Deleted) || IsSysop();
}

// Unlike reading, deleting ignores the Private and Deleted flags: a sysop, the sender or the
// addressee may always set it.
bool MayDeleteMessage() {
  const msgbase::MessageHeader& h = msgbase::MessageBase.CurrentHeader;
  return IsSysop() || IsCaller(h.From) || IsCaller(h.To);
}

}  // namespace session
