// The shutdown procedure: runs once on every end of the program after the
// session is set up, however the end comes, and decides the exit code.
#pragma once

#include <optional>

#include "util/program_end.h"

namespace session {

// Run the shutdown procedure for a program ending with `exitCode`, or with
// `fatal` when a fatal error ended it. Returns the process exit code.
int RunShutdown(int exitCode, const std::optional<util::FatalError>& fatal);

}  // namespace session
