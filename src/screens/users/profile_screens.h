// The screens around USERS.ZOT.
#pragma once

#include <string>

namespace users {

// "-- Locating ZOT User Record...": the caller's profile found, or a
// first-time caller registered (sex, and an alias when allowed); then his
// host record read.
void LocateProfile(const std::string& name);
// "Scanning records for a match...": each user whose name or alias holds
// `query` offered in turn; the one taken becomes the located profile.
// `query` becomes the last name offered.
bool FindUser(std::string& query);
// A user's text file with the drop file's substitution codes, a pause every
// 22 lines and "** End of File **"; false when it cannot be read.
bool ShowTextFile(const std::string& path);

}  // namespace users
