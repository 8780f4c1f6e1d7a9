// Looking up another user: what he chose to share (alias link, dates,
// one-liner, biographies); a sysop sees everything and may edit him.
#pragma once

namespace users {

void BrowseUsers();

}  // namespace users
