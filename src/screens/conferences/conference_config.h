// The sysop's editor for the host's conference file SFMCONF.DAT: every
// field of one record on one screen, a key for each, moves between records,
// and new conferences appended with their empty message-base files.
#pragma once

namespace conferences {

void ConfigureConferences();
// Append a conference after the last one, inheriting the current record's
// other fields, with its message-base files; it becomes the current one.
void AppendConference();

}  // namespace conferences
