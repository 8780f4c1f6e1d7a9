// Shared pieces of the conference lists.
#include "conferences/list_rows.h"

#include "config/settings.h"
#include "terminal/terminal.h"
#include "util/text.h"

namespace conferences {

// The letter counts from the page top: i 23 with top 21 gives 'c' on screen row 4. The row is
// letter, two spaces, name padded to 40, a space and "[nn]" padded to 7, so the flag columns start
// after 51 characters.
void SendConferenceRowStart(std::int32_t i, std::int32_t top, const std::string& name, int number) {
  using namespace terminal;
  SetForeground(config::Settings.ColorMain);
  GotoXY(1, static_cast<int>(i - top) + 2);
  ClearToEndOfLine();
  SendText(std::string(1, static_cast<char>('a' + (i - top))) + "  " + util::PadRight(name, 40) + " " +
           util::PadRight("[" + util::TwoDigits(util::IntText(number)) + "]", 7));
}

void SendConferenceFlags(bool netmail, bool route, bool alias, bool readOnly, bool publicOnly) {
  using namespace terminal;
  const config::SettingsRecord& s = config::Settings;
  if (netmail) {
    SetForeground(s.ColorHigh);
    SendText(route ? "NET-RT " : "NET    ");
    SetForeground(s.ColorMain);
  } else {
    SendText("Local  ");
  }
  if (alias) {
    SetForeground(s.ColorProb);
    SendText("Alias Use ");
  } else if (readOnly) {
    SetForeground(s.ColorSpec);
    SendText("Read-Only ");
  } else {
    SendText(publicOnly ? "Public    " : "Priv/Pub  ");
  }
  SetForeground(s.ColorMain);
}

// `rows` is the page height. With top 21 and rows 21, an old mark of 23 is blanked on row 4, while
// an old mark of 5 is off the page and left alone. The current entry's ">" is always drawn, and
// `mark` then follows it.
void MoveListMark(std::int32_t& mark, std::int32_t current, std::int32_t top, std::int32_t rows) {
  using namespace terminal;
  SetForeground(config::Settings.ColorProb);
  if (mark >= top && mark <= top + rows - 1 && mark != current) {
    GotoXY(2, static_cast<int>(mark - top) + 2);
    SendText(" ");
  }
  GotoXY(2, static_cast<int>(current - top) + 2);
  SendText(">");
  mark = current;
}

std::string IndexPageText(std::int32_t top, std::int32_t count) {
  // This is a ceiling division: 42 messages give 2 pages and 43 give 3. A top of 21 is page 2,
  // giving "2 of 3"; a count of 0 gives "1 of 0".
  std::int32_t pages = count / 21 + (count % 21 != 0 ? 1 : 0);
  return std::string(" ") + util::FormatThousands(top / 21 + 1) + " of " + util::FormatThousands(pages);
}

}  // namespace conferences
