// VOREK's start-up: the command line, the drop file and every subsystem
// brought up in order, then the session, then the shutdown procedure.
#pragma once

#include <string>
#include <vector>

namespace session {

inline constexpr const char* ReleaseLine = "Release Date: [1995.02.03]";

// Run VOREK with the host's command line (argument 0 is the program) and
// return the process exit code. Every end of the program comes back here.
int RunVorek(const std::vector<std::string>& arguments);

// True when the file-name part of a drop-file path (directory and extension
// removed) names one of the host's own menus.
bool IsMenuExtensionName(const std::string& path);

}  // namespace session
