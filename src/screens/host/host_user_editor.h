// The sysop's editor for one record of the host's user file, SFUSERS.DAT.
#pragma once

#include <string>

namespace host {

// Edit the host user of that name; the record is written only when the
// sysop says so. Afterwards the caller's own record is current again.
void EditHostUser(const std::string& name);

}  // namespace host
