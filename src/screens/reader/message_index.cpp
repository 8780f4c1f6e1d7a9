// The message index.
#include "reader/message_index.h"

#include "conferences/list_rows.h"
#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/conferences.h"
#include "msgbase/message_base.h"
#include "reader/message_reader.h"
#include "reader/thread_view.h"
#include "session/help_files.h"
#include "terminal/prompts.h"
#include "session/session_screens.h"
#include "terminal/shown_text.h"
#include "terminal/terminal.h"
#include "util/text.h"
#include "session/session_state.h"

namespace reader {

// Substring that HighlightMatches looks for, ignoring case. It is empty when nothing is
// highlighted, and it keeps its value from one call of MessageIndex to the next.
std::string HighlightText;

namespace {

using namespace terminal;
using util::PadRight;

constexpr std::int32_t PageLines = 22;

const config::SettingsRecord& S() { return config::Settings; }

void FullRedraw() {
  DrawListFrame("   Number   To             From           When Left       Subject",
                "ITEM: [N]ext, [P]rev, [S]elect, [H]i-lite  PAGE: [F]rwd, [B]ack");
}

void Coloured(int color, const std::string& text) {
  SetForeground(color);
  SendText(text);
}

// The line of record i, whose header is CurrentHeader.
void IndexLine(std::int32_t i, std::int32_t top) {
  // Only valid when ReadHeader(i) ran just before, as ListRedraw does, so that CurrentHeader holds
  // record i.
  const msgbase::MessageHeader& h = msgbase::MessageBase.CurrentHeader;
  const std::string& name = host::Drop.UserName;
  // Row letter counted from the page top: record top+2 gets "c".
  SendText(std::string(1, static_cast<char>('a' + (i - top))) + " ");
  // A star marks each message at or beyond the conference's last-read pointer.
  if (msgbase::CurrentConferenceInfo.LastRead <= h.MessageNumber) {
    Coloured(S().ColorHigh, "*");
    SetForeground(S().ColorMain);
  } else {
    SendText(" ");
  }
  SendText(PadRight(util::IntText(h.MessageNumber), 7));
  bool visible = session::MayReadMessage();
  // A deleted message shows "D" only to the sysop. A private one the caller may read shows "p"
  // once received and "P" before.
  if (h.Deleted) SendText(session::IsSysop() ? "D " : "  DELETED");
  else if (!visible) SendText("  PRIVATE");
  else if (h.Private) SendText(h.Received ? "p " : "P ");
  else SendText("  ");
  // A message the caller may not read shows no To, From or Subject.
  if (!visible) return;
  bool unreadForCaller = !h.Received;
  Coloured((h.To == name && unreadForCaller) || HighlightMatches(h.To) ? S().ColorSpec : S().ColorText,
           PadRight(ShownField(h.To), 14));
  SendText(" ");
  // A highlight match wins over the caller's own unreceived message, which gets ColorProb.
  int fromColor = HighlightMatches(h.From)               ? S().ColorSpec
                  : (h.From == name && unreadForCaller) ? S().ColorProb
                                                        : S().ColorText;
  Coloured(fromColor, PadRight(ShownField(h.From), 14));
  Coloured(S().ColorText, std::string(" ") + h.DateTime.substr(0, 14));
  SendText("  ");
  Coloured(HighlightMatches(h.Subject) ? S().ColorSpec : S().ColorText, PadRight(ShownField(h.Subject), 20));
  SetForeground(S().ColorMain);
}

// Rows past the last record are still cleared, so a short last page leaves no text from the page
// before. The page text then goes at column 65 of row 24.
void ListRedraw(std::int32_t top, std::int32_t count) {
  SetForeground(S().ColorMain);
  GotoXY(1, 2);
  std::int32_t i = top;
  for (; i <= top + PageLines - 1 && i <= count; ++i) {
    if (i > top) NewLine();
    msgbase::ReadHeader(i);
    ClearToEndOfLine();
    IndexLine(i, top);
  }
  for (; i <= top + PageLines - 1; ++i) {
    NewLine();
    ClearToEndOfLine();
  }
  GotoXY(65, 24);
  SendText(PadRight(conferences::IndexPageText(top, count), 13));
}

}  // namespace

std::int32_t IndexPageTop(std::int32_t p) {
  // Page tops fall at 1+21k, and a multiple of 21 belongs to the page before it. So p=21 gives 1,
  // p=22 gives 22, p=42 gives 22, and p=0 gives 1.
  if (p > 0 && p % 21 == 0) return ((p - 1) / 21) * 21 + 1;
  return (p / 21) * 21 + 1;
}

bool HighlightMatches(const std::string& text) {
  if (HighlightText.empty()) return false;
  return util::UpperCase(text).find(util::UpperCase(HighlightText)) != std::string::npos;
}

std::int32_t MessageIndex(std::int32_t count, std::int32_t position) {
  std::int32_t cursor = position;
  std::int32_t top = IndexPageTop(position);
  bool full = true, list = true, moved = true;
  std::int32_t mark = 0;  // the row's record that carries the mark, 0 = none
  for (;;) {
    if (full) FullRedraw();
    if (list) ListRedraw(top, count);
    // Redrawing the list erased the old mark, so MoveListMark must not try to remove it again.
    if (list) mark = 0;  // the page was drawn again without the old mark
    // The mark is redrawn only after a change, so an ignored key costs no output.
    if (full || list || moved) conferences::MoveListMark(mark, cursor, top, PageLines);
    full = list = moved = false;
    WaitForKey();
    // When the caller has left, the current position is returned at once without reading a
    // command.
    if (Term.SessionEnded) return cursor;
    std::uint16_t command = ReadCommandKey();
    switch (command) {
      case 2:
      case 122:
      case 3:
      case 121:
      case 4:
      case 123:
      case 5:
      case 124:  // pages always start at 1 + 21k
        // MoveInPagedList sets `moved` for a cursor move within the page, or `list` when the page
        // top changes.
        MoveInPagedList(command, count, top, cursor, moved, list);
        break;
      case Command::Home:  // the first page
        if (top != 1 || cursor != 1) {
          top = cursor = 1;
          list = true;
        }
        break;
      case Command::End:  // the last page, on the last message
        if (count > 0 && cursor != count) {
          top = IndexPageTop(count);
          cursor = count;
          list = true;
        }
        break;
      case 7:
        ClearScreen();
        SendLine("Index Highligher is case insensitive.");
        NewLine();
        SendText("Enter substring to search for: ");
        InputText(HighlightText, 20, false);
        full = list = true;
        break;
      case 112:
        session::ShowSystemInfo();
        full = list = true;
        break;
      case 119:
        session::ShowHelpFile("ZOT-MIDX");
        full = list = true;
        break;
      case 255:
        // SelectedLine counts from the page top. A row past the last message is ignored.
        if (top + CommandKeys.SelectedLine <= count) {
          cursor = top + CommandKeys.SelectedLine;
          moved = true;
        }
        break;
      case 9:
      case 110:
        return cursor;
      case 125: {  // "T": the conference by thread; a message chosen there is read by thread
        // ConferenceByThread returns position 0 when nothing was chosen. Otherwise the reader is
        // switched to walk the chosen thread from its start, and that position goes back to the
        // caller.
        ThreadChoice choice = ConferenceByThread(cursor);
        if (choice.Position != 0) {
          Reader.ByThread = true;
          Reader.Walk = choice.Walk;
          Reader.WalkAt = 0;
          return choice.Position;
        }
        // Checked before the redraw so that a caller who left inside the thread view gets no new
        // screen.
        if (Term.SessionEnded) return cursor;
        full = list = true;
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace reader
