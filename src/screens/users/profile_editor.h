// The personal information screen: a caller keeps his profile (alias,
// link, taglines, one-liner) and his files (signature, tagline list,
// biographies) here; a sysop also edits group, sex and adult access of any
// user and goes on to the host's record.
#pragma once

#include <cstdint>
#include <string>

#include "users/profile_file.h"

namespace users {

// Edit the profile (record `index` of USERS.ZOT) until "Q" or the end of
// the session; it is saved then, however the screen ends.
void EditProfile(UserProfile& profile, std::int32_t index);

// The user's text files, edited in the full-screen editor.
enum class UserFileKind { UserBio, AliasBio, AdultBio, Signature, Taglines };
void EditUserFile(UserFileKind kind, const UserProfile& profile);

}  // namespace users
