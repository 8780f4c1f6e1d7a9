// Conference selection, status and message summaries.
#include "conferences/conference_selection.h"
#include "session/session_state.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "conferences/list_rows.h"
#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/conferences.h"
#include "msgbase/message_base.h"
#include "session/conference_loading.h"
#include "session/help_files.h"
#include "terminal/prompts.h"
#include "session/session_screens.h"
#include "terminal/terminal.h"
#include "users/profile_file.h"
#include "util/text.h"

namespace conferences {

// Set by SelectConference to the name of the entry it returns, also when a session end ends the
// choice.
std::string PickedConferenceName;

namespace {

using namespace terminal;
using util::PadRight;

const config::SettingsRecord& S() { return config::Settings; }

// A page shows 22 rows but moves by 21, so a page's last row is the next page's first.
constexpr std::int32_t PageRows = 22;

// The top entry of the page holding `position`, e.g. 45 gives (44 / 21) * 21 + 1 = 43.
std::int32_t PageTop(std::int32_t position) { return ((position - 1) / 21) * 21 + 1; }

void SelectionFrame() {
  DrawListFrame("   Descript   " + PadRight("<Ctrl-K>-letter:Quick Select ", 30) + "Numb   Net/Rt Flags    New [M]sgs",
                "[A]lpha [G]oto ITEM: [N]ext [P]rev [S]elect  PAGE: [F]orw [B]ack");
}

void SelectionRow(std::int32_t i, std::int32_t top) {
  // `i` counts from 1 in the list; the row is drawn relative to the page's `top`.
  const msgbase::ConferenceEntry& e = msgbase::ConferenceList[static_cast<std::size_t>(i - 1)];
  SendConferenceRowStart(i, top, e.Name, e.Number);
  SendConferenceFlags(e.Netmail, e.AllowNetRoute, e.AliasConference, e.ReadOnlyForCaller, e.PublicOnly);
  // Both numbers come from files anybody may have written: the difference
  // is taken wide, and a pointer past the last message means nothing new.
  std::int64_t fresh = std::int64_t{e.LastMessageNumber} - e.LastRead;
  if (e.LastMessageNumber != 0 && fresh > 0)
    SendText(util::FormatThousands(static_cast<std::int32_t>(std::min<std::int64_t>(fresh, INT32_MAX))));
}

void SelectionPage(std::int32_t top) {
  auto count = static_cast<std::int32_t>(msgbase::ConferenceList.size());
  // Rows past the list's end are cleared so a short last page leaves no rows from the one before.
  for (std::int32_t i = top; i <= top + PageRows - 1; ++i) {
    if (i <= count) {
      SelectionRow(i, top);
    } else {
      GotoXY(1, static_cast<int>(i - top) + 2);
      ClearToEndOfLine();
    }
  }
}

// "Goto conference #": the entry of the number typed, or `current` when it
// is not in the list.
std::int32_t GotoConference(std::int32_t current) {
  SetForeground(S().ColorMain);
  GotoXY(1, 24);
  ClearToEndOfLine();
  SendText("Goto conference #");
  // The current entry's number is offered first; a number not in the list leaves the selection
  // where it was.
  std::uint16_t number =
      static_cast<std::uint16_t>(msgbase::ConferenceList[static_cast<std::size_t>(current - 1)].Number);
  AskNumberInRange(number, 1, 1000, 3);
  if (Term.SessionEnded || !msgbase::ConferenceInList(number)) return current;
  return msgbase::ConferencePosition(number);
}

}  // namespace

int SelectConference(int start) {
  auto count = static_cast<std::int32_t>(msgbase::ConferenceList.size());
  // An empty list offers nothing to choose, so the start number comes back unchanged.
  if (count == 0) return start;
  std::int32_t current = msgbase::ConferencePosition(start);
  if (current > count) current = 1;  // not in the list: the first entry
  std::int32_t top = PageTop(current), mark = 0;
  bool full = true, page = true, moved = true;
  for (;;) {
    if (full) SelectionFrame();
    if (full || page) {
      SelectionPage(top);
      // The mark is reset after each page redraw, before MoveListMark places it on the current
      // entry.
      mark = 0;
    }
    if (full || page || moved) MoveListMark(mark, current, top, PageRows);
    full = page = moved = false;
    WaitForKey();
    if (Term.SessionEnded) break;
    std::uint16_t command = ReadCommandKey();
    if (command == 9 || command == 110) break;  // S, R: picked
    switch (command) {
      case 2:
      case 122:
        if (current < count) {
          // On the page's last row the page moves down by 21, e.g. top 1 and current 22 become top
          // 22 and current 23.
          if (current == top + 21) {
            top += 21;
            page = true;
          }
          ++current;
          moved = true;
        }
        break;
      case 4:
      case 123:
        // A next page exists only when it starts before the last entry: with 22 entries and top 1,
        // entry 22 is already on this page, so nothing moves.
        if (top + 21 < count) {
          top += 21;
          // The current entry is pulled onto the new page when it was left above it.
          if (current < top) current = top;
          page = true;
        }
        break;
      case 3:
      case 121:
        if (current > 1) {
          // On the page's first row the page moves back by 21, e.g. top 22 and current 22 become
          // top 1 and current 21.
          if (current == top) {
            top -= 21;
            page = true;
          }
          --current;
          moved = true;
        }
        break;
      case 5:
      case 124:
        // Only when not on the first page; a current entry below the new page is moved to its top,
        // e.g. top 43 and current 60 become top 22 and current 22.
        if (top >= 22) {
          top -= 21;
          if (current > top + 21) current = top;
          page = true;
        }
        break;
      case 126: {  // A: the other order, the same conference current
        bool& byName = users::Profiles.CurrentProfile.ConfSortByName;
        int number = msgbase::ConferenceList[static_cast<std::size_t>(current - 1)].Number;
        byName = !byName;
        msgbase::SortConferenceList(byName);
        current = msgbase::ConferencePosition(number);
        top = PageTop(current);
        full = true;
        break;
      }
      case 129:  // G
        current = GotoConference(current);
        top = PageTop(current);
        full = true;
        break;
      case 115:  // M
        // The summaries take the whole screen, so the list is drawn again after.
        ClearScreen();
        session::ListLastMessages();
        full = true;
        break;
      case 7:
      case Command::HelpKey:
        session::ShowHelpFile("ZOT-CONF");
        full = true;
        break;
      case Command::SystemInfo:
        session::ShowSystemInfo();
        full = true;
        break;
      case Command::LineSelected:  // on this page, as in every paged list
        MoveInPagedList(command, count, top, current, moved, page);
        break;
      default:  // Q and every other key do nothing here
        break;
    }
  }
  // Whatever ends the loop, the entry under the selection is the one returned.
  const msgbase::ConferenceEntry& picked = msgbase::ConferenceList[static_cast<std::size_t>(current - 1)];
  PickedConferenceName = picked.Name;
  return picked.Number;
}

void ChangeConference() {
  // The chosen conference's record is read and loaded as the caller's conference.
  int number = SelectConference(msgbase::CurrentConferenceInfo.Number);
  msgbase::ReadConference(number);
  ClearScreen();
  session::LoadConference(number);
}

// Shortens the subject so number, names and subject together take 51 characters before "...", e.g.
// number 1234 with names of 10 and 12 keeps 25 characters of a 30-character subject; when the rest
// already fill 51, only "..." is left of a nonempty subject.
std::string SummarySubject(std::int32_t number, const std::string& from, const std::string& to,
                           const std::string& subject) {
  auto used = static_cast<int>(util::IntText(number).size() + from.size() + to.size());
  std::size_t keep = static_cast<std::size_t>(std::max(0, 51 - used));
  if (keep >= subject.size()) return subject;
  return subject.substr(0, keep) + "...";
}

void ShowMessageSummary(std::int32_t i, bool highlighted) {
  int frame = S().ColorMain, names = S().ColorText, subject = S().ColorSpec;
  if (highlighted) {
    SetBackground(S().ColorBack2);
    frame = names = subject = S().ColorFore1;
  }
  // Reading the header replaces the message base's current header, which the caller of this relies
  // on putting back.
  msgbase::ReadHeader(i);
  const msgbase::MessageHeader& h = msgbase::MessageBase.CurrentHeader;
  auto part = [](int color, const std::string& text) {
    SetForeground(color);
    SendText(text);
  };
  part(frame, "Msg #" + util::IntText(h.MessageNumber));
  // A message the caller may not read shows only its number and whether it was deleted or is
  // private.
  if (session::MayReadMessage()) {
    part(frame, " from ");
    part(names, h.From);
    part(frame, " to ");
    part(names, h.To);
    part(frame, " about \"");
    part(subject, SummarySubject(h.MessageNumber, h.From, h.To, h.Subject));
    part(frame, "\".");
  } else {
    part(frame, h.Deleted ? " >> DELETED <<" : " >> PRIVATE <<");
  }
  if (highlighted) SetBackground(0);
}

void ShowConferenceStatus() {
  std::uint8_t& shown = config::Settings.ShowLastCount;
  // Written back into the settings, so an out-of-range count is fixed for later uses too, e.g. 10
  // becomes 7.
  shown = std::clamp<std::uint8_t>(shown, 3, 7);
  auto n = static_cast<std::int32_t>(msgbase::HeaderCount());
  const msgbase::Conference& c = msgbase::MessageBase.CurrentConference;
  std::int32_t position = msgbase::CurrentConferenceInfo.Position;
  GotoXY(1, 10);
  SetForeground(S().ColorHigh);
  if (users::Profiles.CurrentProfile.ExpertMode) {
    std::string flags = "Conference Status: ";
    if (c.AliasConference) flags += "<Alias> ";
    // The caller's level from the drop file below the entry security means the conference is
    // read-only for him.
    if (host::Drop.SecurityLevel < c.MsgEntrySecurity) flags += "<Read-Only> ";
    flags += c.PublicOnly ? "<Public-Only> " : "<Public/Private> ";
    if (c.Netmail) flags += "<Net-Mail> ";
    if (c.AllowNetRoute) flags += "<Routing> ";
    SendLine(flags);
    if (c.Netmail && c.NetworkId != 0) SendLine("     Mail Network: " + users::NetworkName(c.NetworkId));
    if (c.Netmail && !c.NetConferenceId.empty())
      SendLine("  Network ID Name: " + c.NetConferenceId);
    else
      NewLine();
  } else {
    NewLine();
    NewLine();
    NewLine();
  }
  SetForeground(S().ColorText);
  SendLine("The last message you read was:");
  ShowMessageSummary(position, false);
  NewLine();
  NewLine();
  SetForeground(S().ColorText);
  SendText("The last " + util::IntText(shown) + " messages in this conference are:");
  // Shows the last `shown` messages or all when fewer, e.g. 100 messages and 5 shown give 96 to
  // 100; the one last read is highlighted.
  for (std::int32_t i = std::max<std::int32_t>(1, n - shown + 1); i <= n; ++i) {
    NewLine();
    ShowMessageSummary(i, i == position);
  }
  // The reader goes on from its own message.
  msgbase::ReadHeader(position);
}

}  // namespace conferences
