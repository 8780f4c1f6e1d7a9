// A file transfer program (sz, rz) run as a child on the caller's line.
//
// The child never touches the line itself: its standard input and output
// are pipes, and this side carries the bytes between them and the line, so
// that a telnet line stays telnet (IAC doubled out, commands taken out of
// what comes in) and a serial line keeps its modes. The relay watches the
// carrier, hang-up signals and a limit of time without a byte moving; any
// of them ends the child.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/caller_line.h"

namespace platform {

struct TransferLimits {
  int IdleMs = 60000;              // no byte either way for this long: given up
  long long DeadlineMs = 0;        // MonotonicMilliseconds() at which it is given up (0: none)
  std::uint64_t MaxFileBytes = 0;  // the child may write no file larger (0: no limit)
  // The files in its directory may hold no more than this together (0: no
  // limit): a receiver takes any number of files.
  std::uint64_t MaxTotalBytes = 0;
};

struct TransferOutcome {
  bool Started = false;      // the program was found and ran
  bool Completed = false;    // it ended by itself with exit status 0
  int ExitStatus = -1;       // its exit status, or -1 when a signal ended it
  bool CarrierLost = false;  // the line or a hang-up signal ended it
  bool TimedOut = false;     // nothing moved for TransferLimits::IdleMs
  bool OutOfTime = false;    // TransferLimits::DeadlineMs came
  bool OverLimit = false;    // its files grew past TransferLimits::MaxTotalBytes
  bool Skipped = false;      // it said the other side skipped a file
  std::string Messages;      // the last of what it wrote to standard error
  std::string Failure;       // why it could not be started
};

// Run `program` with `arguments` in `directory` (a host path), its standard
// input and output carried to and from `line`. Pending output is written
// first; keys waiting are dropped (they belong to no transfer). A transfer
// given up here (a limit, the time) is cancelled on the caller's side too,
// with the ZMODEM abort sequence.
TransferOutcome RunLineTransfer(CallerLineDevice& line, const std::string& program,
                                const std::vector<std::string>& arguments, const std::string& directory,
                                const TransferLimits& limits);

// What sz said last of the bytes it sent: the final "Bytes Sent: N" line
// it writes once the receiver has taken the whole file (not a progress
// line "N/ total"), or -1; -2 when it says the receiver skipped the file.
std::int64_t SzBytesSent(const TransferOutcome& outcome);

}  // namespace platform
