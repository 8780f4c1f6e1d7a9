// The thread screens.
#include "reader/thread_view.h"

#include <algorithm>
#include <string>

#include "conferences/list_rows.h"
#include "config/settings.h"
#include "msgbase/conferences.h"
#include "msgbase/message_base.h"
#include "session/conference_threads.h"
#include "session/help_files.h"
#include "session/session_state.h"
#include "terminal/prompts.h"
#include "terminal/shown_text.h"
#include "terminal/terminal.h"
#include "util/text.h"

namespace reader {

namespace {

using namespace terminal;
using util::PadRight;

constexpr std::int32_t PageLines = 22;

const config::SettingsRecord& S() { return config::Settings; }

// A key of a thread screen as the paged lists take it, or what else it is.
enum class Key { Move, Take, Threads, Walk, Quit, Help, None };

// Never waits: with no key waiting it returns None at once. `command` is reset first, so it
// carries a movement only when Move is returned.
Key ReadListKey(std::uint16_t& command) {
  command = Command::None;
  if (!InputWaiting()) return Key::None;
  std::uint8_t key = ReadKey();
  // An extended key arrives as a zero followed by a scan code. The scan codes listed here become
  // the same moves as the letter keys, and any other scan code is ignored.
  if (key == 0 && LastKeyWasExtended()) {
    switch (ReadScanCode()) {
      case 0x48: command = Command::CursorUp; return Key::Move;
      case 0x50: command = Command::CursorDown; return Key::Move;
      case 0x49: case 0x4B: command = Command::PageBack; return Key::Move;
      case 0x51: case 0x4D: command = Command::PageForward; return Key::Move;
      case 0x52: return Key::Help;
      default: return Key::None;
    }
  }
  // Lower-case letters are folded to upper case, so either case works for every letter below.
  if (key >= 'a' && key <= 'z') key = static_cast<std::uint8_t>(key - 'a' + 'A');
  switch (key) {
    case 13: case 'S': case 'R': return Key::Take;
    case 'N': command = Command::Next; return Key::Move;
    case 'P': command = Command::Previous; return Key::Move;
    case 'F': command = Command::PageForward; return Key::Move;
    case 'B': command = Command::PageBack; return Key::Move;
    case 'T': return Key::Threads;
    case 'W': return Key::Walk;
    case 'Q': case 27: return Key::Quit;
    case '?': case 'H': case 22: return Key::Help;
    case 11: {  // Ctrl-K and a letter: that line of the page
      WaitForKey();
      std::uint8_t letter = InputWaiting() ? ReadKey() : 0;
      if (letter >= 'a' && letter <= 'z') letter = static_cast<std::uint8_t>(letter - 'a' + 'A');
      if (letter < 'A' || letter > 'Z') return Key::None;
      CommandKeys.SelectedLine = static_cast<std::uint16_t>(letter - 'A');
      command = Command::LineSelected;
      return Key::Move;
    }
    default: return Key::None;
  }
}

// A paged list of `count` lines drawn by `line`, the cursor starting at
// `cursor` (from 1): what the caller did, and the line he was on.
template <typename DrawLine>
Key RunList(std::int32_t count, std::int32_t& cursor, const char* title, const char* legend, const char* help,
            DrawLine line) {
  // The first line of the page holding `cursor`, counted in steps of 21: cursor 1 or 20 gives 1,
  // cursor 21 (a multiple of 21) still gives 1, cursor 22 gives 22.
  std::int32_t top = cursor > 0 && cursor % 21 == 0 ? ((cursor - 1) / 21) * 21 + 1 : (cursor / 21) * 21 + 1;
  // `full` redraws the frame, `list` redraws the page's lines and `moved` moves only the mark. All
  // three start true so that the first pass draws everything.
  bool full = true, list = true, moved = true;
  std::int32_t mark = 0;
  for (;;) {
    if (full) DrawListFrame(title, legend);
    if (list) {
      SetForeground(S().ColorMain);
      GotoXY(1, 2);
      std::int32_t i = top;
      for (; i <= top + PageLines - 1 && i <= count; ++i) {
        if (i > top) NewLine();
        ClearToEndOfLine();
        // Each row is labelled from 'a' by its offset from `top`; these are the letters Ctrl-K
        // takes.
        SendText(std::string(1, static_cast<char>('a' + (i - top))) + "  ");
        line(i);
        SetForeground(S().ColorMain);
      }
      // Rows below the last line are cleared so that a shorter last page leaves nothing of the
      // page before it.
      for (; i <= top + PageLines - 1; ++i) {
        NewLine();
        ClearToEndOfLine();
      }
      GotoXY(65, 24);
      SetBackground(S().ColorBack3);
      SetForeground(S().ColorFore2);
      SendText(PadRight(conferences::IndexPageText(top, count), 13));
      SetBackground(0);
    }
    // Redrawing the lines erased the old mark, so a mark of 0 keeps MoveListMark from trying to
    // remove it again.
    if (list) mark = 0;  // the page was drawn again without the old mark
    if (full || list || moved) conferences::MoveListMark(mark, cursor, top, PageLines);
    full = list = moved = false;
    WaitForKey();
    if (Term.SessionEnded) return Key::Quit;
    std::uint16_t command = Command::None;
    Key key = ReadListKey(command);
    if (key == Key::Move) {
      bool paged = false;
      // `paged` is set when the move changed the page, and only then are the lines redrawn. A move
      // within the page only moves the mark.
      MoveInPagedList(command, count, top, cursor, moved, paged);
      list = paged;
      continue;
    }
    if (key == Key::Help) {
      session::ShowHelpFile(help);
      full = list = true;
      continue;
    }
    // Take, Threads, Walk and Quit leave the list with `cursor` on the chosen line. A key that
    // means nothing here just waits for the next one.
    if (key != Key::None) return key;
  }
}

// The first eight characters of the header's date and time. A shorter field is returned whole.
std::string DateOf(const msgbase::MessageHeader& h) { return h.DateTime.substr(0, 8); }

// Fetches the conference's thread index and, if it cannot be read, tells the caller why.
// ThreadPlaceText calls ConferenceThreads directly instead, so that it stays silent.
const msgbase::ThreadIndex* Threads() {
  std::string failure;
  const msgbase::ThreadIndex* index = session::ConferenceThreads(failure);
  if (index == nullptr) ShowNotice(" Threads cannot be read: " + failure, 3);
  return index;
}

// Screen positions count from 1 and the thread index's records from 0, so position 5 is record 4.
std::int32_t Record(std::int32_t position) { return position - 1; }
std::int32_t Position(std::int32_t record) { return record + 1; }

}  // namespace

// Gives, for example, "Thread: 2 of 5". An empty string means there is no index or the message
// belongs to no thread.
std::string ThreadPlaceText(std::int32_t position) {
  std::string failure;
  const msgbase::ThreadIndex* index = session::ConferenceThreads(failure);
  if (index == nullptr) return {};
  std::int32_t place = 0, count = 0;
  msgbase::PlaceInThread(*index, Record(position), place, count);
  if (count == 0) return {};
  return "Thread: " + util::IntText(place) + " of " + util::IntText(count);
}

ThreadChoice ThreadList(std::int32_t position, bool fromConferenceView) {
  ThreadChoice choice;
  const msgbase::ThreadIndex* index = Threads();
  if (index == nullptr) return choice;
  std::vector<std::int32_t> members = msgbase::ThreadMembers(*index, Record(position));
  if (members.empty()) {
    ShowNotice("  *** This message is in no thread you may read ***", 2);
    return choice;
  }
  // The cursor starts on the current message's row, or on row 1 if that message is not among the
  // members.
  std::int32_t cursor = 1;
  for (std::size_t i = 0; i < members.size(); ++i)
    if (members[i] == Record(position)) cursor = static_cast<std::int32_t>(i + 1);
  const std::int32_t lastRead = msgbase::CurrentConferenceInfo.LastRead;
  const std::int32_t current = Record(position);
  Key key = RunList(static_cast<std::int32_t>(members.size()), cursor,
                    "   Number   From                  Date      Subject",
                    "ITEM: [N]ext, [P]rev, [ENTER] Read  PAGE: [F]rwd, [B]ack  [T]hreads [Q]uit", "ZOT-THRD",
                    [&](std::int32_t i) {
                      std::int32_t record = members[static_cast<std::size_t>(i - 1)];
                      // Each row reads its header into the shared current header. After the list
                      // is shown, that header holds the last row drawn.
                      msgbase::ReadHeader(Position(record));
                      const msgbase::MessageHeader& h = msgbase::MessageBase.CurrentHeader;
                      SetForeground(record == current ? S().ColorSpec : S().ColorText);
                      SendText(PadRight(util::IntText(h.MessageNumber), 9));
                      SendText(PadRight(ShownField(h.From), 22));
                      SendText(PadRight(DateOf(h), 10));
                      // A new message's subject field is narrowed from 34 to 27 so that the 7
                      // characters of "<<NEW>>" fill the same 34 columns.
                      SendText(PadRight(ShownField(h.Subject), h.MessageNumber > lastRead ? 27 : 34));
                      if (h.MessageNumber > lastRead) {
                        SetForeground(S().ColorHigh);
                        SendText("<<NEW>>");
                      }
                    });
  if (key == Key::Take) choice.Position = Position(members[static_cast<std::size_t>(cursor - 1)]);
  // When this list was opened from the threads screen, T returns an empty choice, and
  // ConferenceByThread then shows its threads again.
  if (key == Key::Threads && !fromConferenceView) return ConferenceByThread(position);
  return choice;
}

ThreadChoice ConferenceByThread(std::int32_t position) {
  ThreadChoice choice;
  const msgbase::ThreadIndex* index = Threads();
  if (index == nullptr) return choice;
  if (index->Threads.empty()) {
    ShowNotice("  *** No messages you may read in this conference ***", 2);
    return choice;
  }
  const std::int32_t lastRead = msgbase::CurrentConferenceInfo.LastRead;
  std::int32_t at = msgbase::ThreadOf(*index, Record(position));
  // The cursor starts on the message's own thread, or on the last thread when the message belongs
  // to none.
  std::int32_t cursor = at >= 0 ? at + 1 : static_cast<std::int32_t>(index->Threads.size());
  for (;;) {
    // (the index may have been built again meanwhile: another node wrote)
    if (index->Threads.empty()) return choice;
    cursor = std::min(cursor, static_cast<std::int32_t>(index->Threads.size()));
    Key key = RunList(static_cast<std::int32_t>(index->Threads.size()), cursor,
                      "   Number   Started by        Latest   Replies  New  Subject",
                      "ITEM: [N]ext, [P]rev, [ENTER] Thread  PAGE: [F]rwd, [B]ack  [W]alk new [Q]uit", "ZOT-THRD",
                      [&](std::int32_t i) {
                        const msgbase::ThreadSummary& t = index->Threads[static_cast<std::size_t>(i - 1)];
                        std::int32_t fresh = 0;
                        // Counts the thread's messages numbered above the last-read pointer by
                        // following the Next chain from First until it reaches a negative link.
                        for (std::int32_t r = t.First; r >= 0; r = index->Next[static_cast<std::size_t>(r)])
                          if (index->Numbers[static_cast<std::size_t>(r)] > lastRead) ++fresh;
                        // The latest header is read first and only its date is kept. The first
                        // header must be read last because `h` refers to the shared current
                        // header.
                        msgbase::ReadHeader(Position(t.Latest));
                        std::string latest = DateOf(msgbase::MessageBase.CurrentHeader);
                        msgbase::ReadHeader(Position(t.First));
                        const msgbase::MessageHeader& h = msgbase::MessageBase.CurrentHeader;
                        SetForeground(S().ColorText);
                        SendText(PadRight(util::IntText(h.MessageNumber), 9));
                        SendText(PadRight(ShownField(h.From), 18));
                        SendText(PadRight(latest, 10));
                        // A thread's count includes its first message, so a thread of 4 shows 3
                        // replies.
                        SendText(PadRight(util::IntText(t.Count - 1), 7));
                        SetForeground(fresh > 0 ? S().ColorHigh : S().ColorText);
                        SendText(PadRight(fresh > 0 ? util::IntText(fresh) : "-", 5));
                        SetForeground(S().ColorText);
                        SendText(PadRight(ShownField(msgbase::ThreadSubject(h.Subject)), 26));
                      });
    if (key == Key::Quit || key == Key::Threads) return choice;
    if (key == Key::Walk) {
      // Walk gives every new record in thread order, converted to positions. Position is set to
      // the first of them and Walk holds the whole list. If nothing is new, the list stays open.
      std::vector<std::int32_t> walk = msgbase::NewByThread(*index, lastRead);
      if (walk.empty()) {
        ShowNotice("  *** No new messages in this conference ***", 2);
        continue;
      }
      for (std::int32_t record : walk) choice.Walk.push_back(Position(record));
      choice.Position = choice.Walk.front();
      return choice;
    }
    if (key == Key::Take) {
      const msgbase::ThreadSummary& t = index->Threads[static_cast<std::size_t>(cursor - 1)];
      // The thread's list opens on its first message and is marked as coming from here, so its T
      // key comes back to this loop rather than opening another threads screen.
      ThreadChoice picked = ThreadList(Position(t.First), true);
      if (picked.Position != 0 || Term.SessionEnded) return picked;
      // Back from the thread's list without a message: the threads again.
    }
  }
}

}  // namespace reader
