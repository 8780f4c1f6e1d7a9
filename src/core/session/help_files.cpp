// Help display.
#include "session/help_files.h"

#include <vector>

#include "config/settings.h"
#include "platform/dos_files.h"
#include "terminal/local_lines.h"
#include "terminal/prompts.h"
#include "terminal/terminal.h"
#include "util/program_end.h"
#include "util/text.h"
#include "session/session_state.h"

namespace session {

// Reads the whole file first; a read error shows its DOS code instead. Each line goes out with its
// colour bytes. Output stops when the session ends or, for a non-sysop, at the marker line, so
// everything after the marker stays hidden.
void ShowHelpFile(const std::string& id) {
  using namespace terminal;
  SetForeground(config::Settings.ColorText);
  ClearScreen();
  std::vector<std::string> lines;
  platform::DosError error = platform::ReadTextFile(config::Settings.CommonDirectory + "\\" + id + ".HLP", lines);
  if (error != platform::DosOk) {
    SendLine("Display file " + id + " is not available. [" + util::FormatThousands(error) + "]");
  } else {
    int count = 0;
    for (const std::string& line : lines) {
      if (Term.SessionEnded) break;
      if (line == SysopMarker && !session::IsSysop()) break;
      SendColoured(line);
      NewLine();
      if (++count % 20 == 0) {
        PressEnter();
        ClearScreen();
      }
    }
  }
  while (InputWaiting()) ReadKey();
  LocalLine(" \xFE End of help file \xFE ");
  PressEnter();
}

}  // namespace session
