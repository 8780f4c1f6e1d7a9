// The session flags that start-up and shutdown own.
#pragma once

#include "msgbase/threads.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace session {

struct SessionState {
  bool ScanOnly = false;       // run the personal-mail scans only, then end
  bool SearchOnly = false;     // run one message search, print its hits, then end
  std::string SearchQuery;     // its words
  int SearchIn = 2;            // 0 headers, 1 text, 2 both
  bool SearchNewest = false;   // newest first rather than best first
  bool IndexOnly = false;      // bring the search index up to date, then end
  bool IndexRebuild = false;   // ... built afresh
  bool ForceScan = false;      // the queue scan cannot be interrupted
  bool MenuExtension = false;  // started from a host menu: own queue and record are not edited
  bool DropFileGiven = false;  // argument 1 named a drop file
  bool FullColor = false;      // the caller's answer to the full-colour question
  bool DoorPending = false;    // a door was chosen, or the program resumes after one
  std::uint16_t DoorErrorLevel = 0;  // exit code asked for by the doors menu
  std::array<std::string, 5> MenuHints;
  int MenuHintIndex = 1;
  // The command line as the host gave it (argument 0 is the program).
  std::vector<std::string> Arguments;
  std::string DropFilePath;
  std::string HostBbsPath;  // line 9 of the drop file as the host wrote it
  // The profile index saved by the session that ran a door, for resuming.
  std::uint16_t ResumeProfileIndex = 0;
  // Set once the shutdown procedure is registered: from then on every end
  // of the program runs it.
  bool ShutdownRegistered = false;
};

extern SessionState Session;

// The caller is a sysop: his security level is at least the configured
// sysop level.
bool IsSysop();
// A name is the caller's: his name or his alias. An empty name or alias
// matches nothing.
bool IsCaller(const std::string& name);
// Whether the caller may see the current message header: deleted messages
// only sysops, private ones the sender, the addressee and sysops.
bool MayReadMessage();
// The same rule on a header glanced at in a pass over a conference.
bool MayReadGlance(const msgbase::HeaderGlance& header);
// Whether the caller may set Deleted on the current message header.
bool MayDeleteMessage();

// The message used when the caller's own queue or host record may not be
// edited because the program runs as a host menu extension.
inline constexpr const char* MenuExtensionRefusal =
    "VOREK is being run from a menu extension, or ME option enabled.";

}  // namespace session
