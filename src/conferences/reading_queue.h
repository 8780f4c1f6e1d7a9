// The caller's reading queue: conference flag bits of his record in the
// host's user file, shared with the host. Conference c is bit (c - 1) mod 8
// of flag byte (c - 1) div 8; conference 1 is always in the queue.
//
// Two screens edit it, both on a record their caller passes in and writes
// back afterwards: the "Alter Conf. Queue" list (callers, and the sysop) and
// the "User Queue Sub-Menu" matrix of every conference (the sysop, from the
// host user editor).
#pragma once

#include "msgbase/records.h"

namespace conferences {

bool InReadingQueue(const msgbase::HostUser& user, int conference);
// Conference 1 cannot be set or cleared.
void SetReadingQueue(msgbase::HostUser& user, int conference, bool inQueue);

// Whether the queue screens offer the conference for the record: by its
// security (signed 16-bit), the sysop level, or a privileged level of the
// caller's own security.
bool QueueOffers(const msgbase::Conference& conference, std::int16_t recordSecurity);

void AlterQueueList(msgbase::HostUser& user);
void AlterQueueMatrix(msgbase::HostUser& user);

// Where conference c stands in the matrix: screen row and column.
inline int MatrixRow(int conference) { return conference / 50 + 5; }
inline int MatrixColumn(int conference) { return 10 + conference % 50 + (conference % 50) / 5; }
// The matrix has rows for conferences 0 to 799.
inline constexpr int MatrixLastConference = 799;

}  // namespace conferences
