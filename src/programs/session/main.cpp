// VOREK: the message reader and editor door.
#include <string>
#include <vector>

#include "platform/process.h"
#include "session/startup.h"

namespace {

// For people, not for hosts: only these exact words are taken as requests;
// anything else in the first place is the drop file, as a host gives it.
constexpr const char* Usage =
    "Usage: vorek <drop file> [SCAN|ME] [FORCE]\n"
    "       vorek <drop file> SEARCH [HEADERS|TEXT|BOTH] [NEWEST] <query>...\n"
    "       vorek [<drop file>] INDEX [REBUILD]\n"
    "       vorek INFO | --version | --help\n"
    "       vorek                      (the sysop at the local console, no drop file)\n"
    "\n"
    "  <drop file>  the host's SFDOORS.DAT for the caller; a file named SFMESS, SFMAIN or\n"
    "               SFFILE marks a host menu extension, as does the word ME\n"
    "  SCAN         run the personal mail scans only, then end\n"
    "  FORCE        the scan cannot be stopped with the space bar\n"
    "  SEARCH       search every conference the caller may enter (From/To/Subject and\n"
    "               text unless HEADERS or TEXT), print the hits best (or NEWEST)\n"
    "               first, then end. The query: words (all must occur), \"a phrase\",\n"
    "               a OR b, NOT a (or -a), begin*, from:x to:x subject:x\n"
    "  INDEX        bring the board's search index up to date (REBUILD: afresh),\n"
    "               with progress, then end (exit 1 when it cannot be done)\n"
    "\n"
    "Exit codes: 0 normal end (also carrier loss, time up, a logged fatal error),\n"
    "            1 bad or missing drop file, or the caller's line cannot be opened,\n"
    "            3 a configured directory does not exist,\n"
    "            61-75 the caller chose the external door with that code.\n"
    "\n"
    "Configuration: VOREK.C<node> or VOREK.CFG in the current directory, then in the\n"
    "program's directory, then in /etc/vorek (VOREK_CONFIG_DIR names another; see\n"
    "vorek.cfg(5)): key=value lines, ';' comments. The caller's line behind\n"
    "COM1-COM4 is set by comport.1 ... comport.4: stdio (the default), fd:<n> (an\n"
    "inherited socket speaking telnet; fd:<n>:raw for none) or a serial device path.\n"
    "DOS drive letters map to directories through VOREK_DRIVE_<letter>.\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  platform::SetProgramInvocation(argc > 0 ? argv[0] : "vorek");
  // A host never gives an option: a word that looks like one is a person's.
  int answered = platform::AnswerOptions(arguments, Usage, std::string("VOREK 0.45c, ") + session::ReleaseLine + "\n", 1);
  if (answered >= 0) return answered;
  return session::RunVorek(arguments);
}
