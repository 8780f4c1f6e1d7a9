// The caller's reading queue: conference flag bits of his record in the
// host's user file, shared with the host (the bits themselves are
// msgbase/conferences.h's).
//
// Two screens edit it, both on a record their caller passes in and writes
// back afterwards: the "Alter Conf. Queue" list (callers, and the sysop) and
// the "User Queue Sub-Menu" matrix of every conference (the sysop, from the
// host user editor).
#pragma once

#include "msgbase/records.h"

namespace conferences {

void AlterQueueList(msgbase::HostUser& user);
void AlterQueueMatrix(msgbase::HostUser& user);

// Where conference c stands in the matrix: screen row and column.
inline int MatrixRow(int conference) { return conference / 50 + 5; }
inline int MatrixColumn(int conference) { return 10 + conference % 50 + (conference % 50) / 5; }
// The matrix has rows for conferences 0 to 799.
inline constexpr int MatrixLastConference = 799;

}  // namespace conferences
