// The reading queue and its two screens.
#include "conferences/reading_queue.h"

#include <string>
#include <vector>

#include "conferences/list_rows.h"
#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/conferences.h"
#include "msgbase/message_base.h"
#include "session/help_files.h"
#include "session/session_state.h"
#include "terminal/prompts.h"
#include "terminal/terminal.h"
#include "util/text.h"

namespace conferences {

using msgbase::InReadingQueue;
using msgbase::QueueOffers;
using msgbase::SetReadingQueue;

namespace {

using namespace terminal;
using util::PadRight;

const config::SettingsRecord& S() { return config::Settings; }

// Rows per page of the list, drawn on screen rows 2 to 23 (`GotoXY(1, i - top + 2)`), so the page
// indicator on row 24 and the frame lines stay clear.
constexpr std::int32_t PageRows = 22;

// A copy of what one row shows, taken once when the list opens, so that moving and redrawing never
// read the conference file again. Only the queue status is read live, from the user record.
struct QueueEntry {
  std::string Name;
  std::int16_t Number = 0;
  bool Netmail = false, AllowNetRoute = false, Alias = false, PublicOnly = false, ReadOnly = false;
};

// The conferences offered for the record, in number order; conference 1
// always. The current conference is read again afterwards.
std::vector<QueueEntry> OfferedEntries(const msgbase::HostUser& user) {
  std::vector<QueueEntry> entries;
  std::uint32_t count = msgbase::ConferenceCount();
  for (std::uint32_t n = 1; n <= count; ++n) {
    // ReadConference replaces `MessageBase.CurrentConference`, so `c` refers to each conference
    // only until the next read; its fields are copied into the entry before the loop goes on.
    msgbase::ReadConference(static_cast<std::int32_t>(n));
    const msgbase::Conference& c = msgbase::MessageBase.CurrentConference;
    // Conference 1 skips the `QueueOffers` test, so it is listed even to a record whose security
    // would not be offered it.
    if (n != 1 && !QueueOffers(c, user.UserSecurity)) continue;
    QueueEntry entry;
    entry.Name = c.Name.substr(0, 40);
    entry.Number = static_cast<std::int16_t>(n);
    entry.Netmail = c.Netmail;
    entry.AllowNetRoute = c.AllowNetRoute;
    entry.Alias = c.AliasConference;
    entry.PublicOnly = c.PublicOnly;
    // A negative security, or one below the conference's entry security, shows as read-only;
    // security 10 against an entry security of 20 gives the flag.
    entry.ReadOnly = user.UserSecurity < 0 || user.UserSecurity < static_cast<int>(c.MsgEntrySecurity);
    entries.push_back(std::move(entry));
  }
  msgbase::ReadConference(msgbase::CurrentConferenceInfo.Number);
  return entries;
}

// Names compare after both are uppercased, so "john doe" matches "JOHN DOE".
bool SameName(const std::string& a, const std::string& b) { return util::UpperCase(a) == util::UpperCase(b); }

void RefuseInMenuExtension() {
  ClearScreen();
  SendLine(session::MenuExtensionRefusal);
  NewLine();
  SendLine("To correctly alter your message queue, you need to execute VOREK");
  SendLine("from the DOORS menu.  If you can not locate VOREK in the DOORS menu");
  SendLine("please notify your sysop of the problem.");
  PressEnter();
}

void ListFrame() {
  DrawListFrame("Alter Conf. Queue    " + PadRight("<Ctrl-K>-<ltr>:Goto Item <ltr>", 30) + "     Flags       QueueStatus",
                "ITEM: [N]ext, [P]rev, [S]-QueueToggle PAGE: [F]orw, [B]ack");
}

// One row of the list: entry i (1-based) on the page that starts at top.
void ListRow(const std::vector<QueueEntry>& entries, const msgbase::HostUser& user, std::int32_t i,
             std::int32_t top) {
  // `i` counts from 1, so it must lie within 1..entries.size(); `ListPage` checks this before
  // calling.
  const QueueEntry& e = entries[static_cast<std::size_t>(i - 1)];
  SendConferenceRowStart(i, top, e.Name, e.Number);
  SendConferenceFlags(e.Netmail, e.AllowNetRoute, e.Alias, e.ReadOnly, e.PublicOnly);
  // The queue bit is read from the record on every draw, so after a toggle the row shows the new
  // state once `AlterQueueList` redraws it.
  if (InReadingQueue(user, e.Number)) {
    SetForeground(S().ColorText);
    SendText("Queued");
  }
  SetForeground(S().ColorMain);
}

void ListPage(const std::vector<QueueEntry>& entries, const msgbase::HostUser& user, std::int32_t top) {
  auto count = static_cast<std::int32_t>(entries.size());
  // All 22 rows of the page are visited. Rows past the last entry are cleared so that a short last
  // page leaves nothing of the page before; with 30 entries and top 23, rows for 23..30 are drawn
  // and those for 31..44 blanked.
  for (std::int32_t i = top; i <= top + PageRows - 1; ++i) {
    if (i <= count) {
      ListRow(entries, user, i, top);
    } else {
      GotoXY(1, static_cast<int>(i - top) + 2);
      ClearToEndOfLine();
    }
  }
  SetForeground(S().ColorFore2);
  SetBackground(S().ColorBack3);
  GotoXY(65, 24);
  // Padded to 13 columns so that a shorter page text fully covers a longer one left from the
  // previous page.
  SendText(PadRight(IndexPageText(top, count), 13));
  SetBackground(0);
}

// The matrix: a name for each offered conference 2..count, empty otherwise.
std::vector<std::string> MatrixCells(const msgbase::HostUser& user, std::uint32_t count) {
  // There are `count + 1` cells, so index n is conference n. Cells 0 and 1 stay empty: conference
  // 1 is drawn as "R" and refused by `MatrixAlter` on its own terms.
  std::vector<std::string> cells(count + 1);
  for (std::uint32_t n = 2; n <= count; ++n) {
    msgbase::ReadConference(static_cast<std::int32_t>(n));
    const msgbase::Conference& c = msgbase::MessageBase.CurrentConference;
    // An offered conference with no name gets a single blank. A non-empty cell therefore always
    // means offered, which is the test both `MatrixCellsDraw` and `MatrixAlter` make.
    if (QueueOffers(c, user.UserSecurity)) cells[n] = c.Name.empty() ? std::string(" ") : c.Name.substr(0, 40);
  }
  msgbase::ReadConference(msgbase::CurrentConferenceInfo.Number);
  return cells;
}

void MatrixFrame(const msgbase::HostUser& user) {
  ClearScreen();
  SetForeground(S().ColorFore1);
  SetBackground(S().ColorBack1);
  GotoXY(1, 1);
  ClearToEndOfLine();
  SendText("User Queue Sub-Menu: " + user.LogonName);
  SetBackground(0);
  SetForeground(S().ColorMain);
  std::vector<std::string> lines = {
      "        |            11111 11111 22222 22222 33333 33333 44444 44444",
      "        |01234 56789 01234 56789 01234 56789 01234 56789 01234 56789",
      "        |-----------------------------------------------------------",
  };
  // Sixteen row labels, 0 to 750 in steps of 50, land on screen rows 5 to 20. That matches
  // `MatrixRow`, since conference 799 gives 799/50+5 = 20.
  for (int label = 0; label <= 750; label += 50) {
    std::string number = util::IntText(label);
    // Right-aligned in seven columns before the bar; "50" gets five leading spaces.
    lines.push_back(util::Spaces(7 - static_cast<int>(number.size())) + number + " |");
  }
  lines.push_back("        | <A>lter Queue, <Q>uit");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    GotoXY(1, static_cast<int>(i) + 2);
    SendText(lines[i]);
  }
}

void MatrixCellsDraw(const msgbase::HostUser& user, const std::vector<std::string>& cells) {
  SetForeground(S().ColorText);
  int last = static_cast<int>(cells.size()) - 1;
  // Conference 0 is never drawn, and nothing past 799 is drawn because no row exists for it.
  // Conference 57 lands on row 57/50+5 = 6 and column 10+7+7/5 = 18, under the "7" of the header.
  for (int c = 1; c <= last && c <= MatrixLastConference; ++c) {
    GotoXY(MatrixColumn(c), MatrixRow(c));
    // "R" marks conference 1, a blank marks one not offered, "X" one in the queue and "." one
    // offered but not queued.
    if (c == 1) SendText("R");
    else if (cells[static_cast<std::size_t>(c)].empty()) SendText(" ");
    else SendText(InReadingQueue(user, c) ? "X" : ".");
  }
  GotoXY(1, 22);
  ClearToEndOfLine();
  SendText("Select: ");
}

void MatrixAlter(msgbase::HostUser& user, const std::vector<std::string>& cells) {
  auto count = static_cast<int>(cells.size()) - 1;
  SendText("Alter which conf? [0=QUIT,1.." + util::IntText(count) + "]: ");
  std::uint16_t number = 0;
  // The answer must lie between 0 and the conference count, typed in at most three digits.
  AskNumberInRange(number, 0, count, 3);
  GotoXY(1, 22);
  ClearToEndOfLine();
  if (number == 0 || Term.SessionEnded) return;
  if (number == 1) {
    SendText("It is required that you belong to conference #1.");
    PressEnter();
    return;
  }
  const std::string& name = cells[number];
  if (name.empty()) {
    SendText("Security is to low for that conference.");
    PressEnter();
    return;
  }
  // Conferences above 799 have no cell to mark with "?", but they can still be altered by number.
  if (number <= MatrixLastConference) {
    SetForeground(S().ColorFore2);
    SetBackground(S().ColorBack2);
    GotoXY(MatrixColumn(number), MatrixRow(number));
    SendText("?");
  }
  GotoXY(1, 22);
  SetForeground(S().ColorMain);
  SendText("Belong to conference #" + util::FormatThousands(number) + " \"" + name + "\"? ");
  SetBackground(0);
  // Yes is the default answer. Only the bit in the record passed in changes; the next pass of
  // `AlterQueueMatrix` redraws the cell as "X" or ".".
  SetReadingQueue(user, number, AskYesNo(true));
}

}  // namespace

void AlterQueueList(msgbase::HostUser& user) {
  // When the session runs as a menu extension and the record being edited is the drop file's own
  // caller, nothing is edited; only the refusal screen is shown.
  if (session::Session.MenuExtension && SameName(user.LogonName, host::Drop.UserName)) {
    RefuseInMenuExtension();
    return;
  }
  std::vector<QueueEntry> entries = OfferedEntries(user);
  auto count = static_cast<std::int32_t>(entries.size());
  if (count == 0) return;  // no conference file to offer from
  // `top` is the first entry on the page and `current` the selected entry, both counting from 1.
  // `mark` is set to 0 whenever rows were redrawn, before it goes to `MoveListMark`.
  std::int32_t top = 1, current = 1, mark = 0;
  // `full` redraws the frame and the page, `page` redraws only the rows, and `moved` only moves
  // the mark. All three start true so that the first pass draws everything.
  bool full = true, page = true, moved = true;
  while (!Term.SessionEnded) {
    if (full) ListFrame();
    if (full || page) {
      ListPage(entries, user, top);
      mark = 0;
    }
    if (full || page || moved) MoveListMark(mark, current, top, PageRows);
    full = page = moved = false;
    WaitForKey();
    if (Term.SessionEnded) break;
    std::uint16_t command = ReadCommandKey();
    if (command == Command::Quit) break;
    // Paging and movement keys are handled by `MoveInPagedList`, which sets `moved` or `page`.
    // Once it has handled a key, the switch below is skipped.
    if (MoveInPagedList(command, count, top, current, moved, page)) continue;
    switch (command) {
      // Command 9 flips the queue bit of the selected conference in the record passed in.
      case 9: {
        const QueueEntry& e = entries[static_cast<std::size_t>(current - 1)];
        SetReadingQueue(user, e.Number, !InReadingQueue(user, e.Number));
        // Only the changed row is redrawn; `mark` is reset so the highlight is drawn afresh over
        // it.
        ListRow(entries, user, current, top);
        mark = 0;
        moved = true;
        break;
      }
      case Command::HelpKey:
        session::ShowHelpFile("ZOT-QUE");
        full = true;
        break;
      default:
        break;
    }
  }
  msgbase::ReadConference(msgbase::CurrentConferenceInfo.Number);
}

void AlterQueueMatrix(msgbase::HostUser& user) {
  // The offered set is built once per visit to the matrix, while the queue marks are reread from
  // the record each time the cells are drawn.
  std::vector<std::string> cells = MatrixCells(user, msgbase::ConferenceCount());
  MatrixFrame(user);
  while (!Term.SessionEnded) {
    MatrixCellsDraw(user, cells);
    std::uint8_t key = 0;
    // `GetHotKey` gives 0 for any key outside its set, so the loop keeps waiting until an accepted
    // key arrives or the session ends.
    while (key == 0 && !Term.SessionEnded) {
      WaitForKey();
      key = GetHotKey("QA\xE0\x16");
    }
    if (key == 'Q' || Term.SessionEnded) break;
    // Any other accepted key only redraws the cells.
    if (key == 'A') MatrixAlter(user, cells);
  }
  msgbase::ReadConference(msgbase::CurrentConferenceInfo.Number);
}

}  // namespace conferences
