// The message reader.
#include "reader/message_reader.h"

#include <optional>
#include <vector>

#include "conferences/reading_queue.h"
#include "config/settings.h"
#include "host/drop_file.h"
#include "reader/message_search.h"
#include "msgbase/conferences.h"
#include "msgbase/message_base.h"
#include "msgbase/message_text.h"
#include "msgbase/origin_address.h"
#include "platform/dos_files.h"
#include "platform/process.h"
#include "reader/message_index.h"
#include "reader/personal_mail.h"
#include "reader/thread_view.h"
#include "session/conference_threads.h"
#include "session/conference_loading.h"
#include "session/help_files.h"
#include "session/session_state.h"
#include "terminal/local_console.h"
#include "terminal/prompts.h"
#include "session/session_screens.h"
#include "terminal/shown_text.h"
#include "terminal/terminal.h"
#include "users/profile_editor.h"
#include "users/profile_file.h"
#include "users/user_browser.h"
#include "util/dates.h"
#include "util/program_end.h"
#include "util/text.h"
#include "writer/header_view.h"
#include "writer/message_entry.h"

namespace reader {

// The one reader state shared by the functions below; ReadMessages clears ByThread, Walk and Read
// when it starts and again for each conference of the queue, and ShowMessageHeader reads ByThread
// and PersonalTotal from it.
ReaderState Reader;

namespace {

using namespace terminal;
using msgbase::MessageBase;
using util::IntText;
using util::PadRight;

// Short accessors to shared globals; each returns a reference, so a flag changed through Header()
// is the one WriteShownHeader later hands to WriteHeader.
const config::SettingsRecord& S() { return config::Settings; }
msgbase::MessageHeader& Header() { return MessageBase.CurrentHeader; }
msgbase::CurrentConferenceState& Current() { return msgbase::CurrentConferenceInfo; }
bool Expert() { return users::Profiles.CurrentProfile.ExpertMode; }
std::size_t LineCount() { return msgbase::MessageText.Lines.size(); }

// A token shown in "color.fore1" on a background, then back to the fields'
// colours.
void Badge(const std::string& text, int background) {
  SetForeground(S().ColorFore1);
  SetBackground(background);
  SendText(text);
  SetBackground(0);
  SetForeground(S().ColorSpec);
}

void At(int x, int y, const std::string& text) {
  GotoXY(x, y);
  SendText(text);
}

// Each of the five flags gives five characters, either its tag or "-----", so the line is always
// 25 wide; private and deleted alone give "<PRV>-----<DEL>----------".
std::string FlagLine(const msgbase::MessageHeader& h) {
  auto flag = [](bool on, const char* text) { return std::string(on ? text : "-----"); };
  return flag(h.Private, "<PRV>") + flag(h.Received, "<RCV>") + flag(h.Deleted, "<DEL>") + flag(h.Netmail, "<NET>") +
         flag(h.ThreadMsg, "<THD>");
}

// Three ten-column parts; the reply part "<R#n>" can be shorter or longer than ten, so the whole
// line is then fitted to exactly 30 columns.
std::string ThreadLine(const msgbase::MessageHeader& h) {
  std::string dashes(10, '-');
  std::string line = (h.MsgSent ? "<MSG-SENT>" : dashes) + (h.ThreadStart ? "<THD-STRT>" : dashes);
  // The original number is shown only when it lies in 1..this message's own number; otherwise
  // dashes.
  line += h.OriginalNumber > 0 && h.OriginalNumber <= h.MessageNumber ? "<R#" + IntText(h.OriginalNumber) + ">" : dashes;
  // Cut to 30 when longer, then pad with '-' when shorter: "<R#12345>" is 9 wide, so the line is
  // 29 and gets one dash.
  if (line.size() > 30) line.resize(30);
  line.resize(30, '-');
  return line;
}

// Used after anything that took the whole screen: the frame is drawn in the conference layout, and
// Redisplay makes the loop's next pass draw the header and text page again.
void Redraw() {
  session::DrawScreenFrame();
  DrawReaderFrame(false);
  Reader.Redisplay = true;
}

// Drawn in place of the text page while RouteView is on; it lists the shown header's routing and
// identification fields.
void RouteInformation() {
  const msgbase::MessageHeader& h = Header();
  PromptArea();
  SetForeground(S().ColorText);
  NewLine();
  // FireNet is a byte array, copied as characters in full, including any zero bytes.
  std::string fireNet(reinterpret_cast<const char*>(h.FireNet.data()), h.FireNet.size());
  // One free-memory reading is taken and shown under both the MaxHeap and HeapAvail labels.
  std::uint64_t free = platform::FreeMemoryBytes();
  for (const std::string& line : {
           "Route Length.................: " + IntText(static_cast<std::int32_t>(h.NetRoute.size())),
           "Routed to....................: " + ShownField(h.NetRoute),
           "Conference Number............: " + IntText(h.ConferenceNumber),
           "LMR .........................: " + IntText(Current().LastRead),
           "Orginal To Who...............: " + ShownField(h.OrgTo),
           "Dupe Check...................: " + util::FormatThousands(h.DupeCheck),
           "QWK ID.......................: " + ShownField(h.QwkId),
           "Fire Net Reserved............: " + ShownField(fireNet),
           std::string(),
           "MaxHeap......................: " + std::to_string(free),
           "HeapAvail....................: " + std::to_string(free),
       })
    SendLine(line);
}

}  // namespace

// Headers are written back only over a message that is there: in an empty
// conference (or past its end) a write would add a header without an index
// entry, and the two files would never match again.
bool WriteShownHeader(std::int32_t position) {
  // With 10 headers only positions 1 to 10 are written; 0 (an empty conference) and 11 return
  // false, and the cast is reached only once position is at least 1.
  if (position < 1 || static_cast<std::uint32_t>(position) > msgbase::HeaderCount()) return false;
  msgbase::WriteHeader(position);
  return true;
}

namespace {

// Rewrite the shown header after a flag changed.
void StoreFlag(bool& flag, bool value) {
  // The old value is kept so that a refused write leaves the in-memory header as the file has it;
  // the header is then redrawn in the conference layout only after a write that succeeded.
  bool old = flag;
  flag = value;
  if (!WriteShownHeader(Current().Position)) {
    flag = old;
    return;
  }
  ShowMessageHeader(Current().Position, false);
}

// Along the queue: the next listed conference in the caller's queue with a
// message past his last-read pointer. 0 when there is none.
int NextQueueSlot(int visited) {
  // Slots are 1-based places in ConferenceList; the scan starts just after `visited` and stops at
  // the first hit through the loop condition. For each queued conference it selects that base,
  // reads the caller's last-read pointer and the last header, and compares their numbers.
  const auto& list = msgbase::ConferenceList;
  int found = 0;
  for (int slot = visited + 1; slot <= static_cast<int>(list.size()) && found == 0; ++slot) {
    int number = list[static_cast<std::size_t>(slot - 1)].Number;
    if (!msgbase::InReadingQueue(MessageBase.CurrentHostUser, number)) continue;
    msgbase::SelectMessageBase(msgbase::ConferenceBasePath(number));
    msgbase::ReadLastRead(host::Drop.UserNumber);
    msgbase::ReadHeader(static_cast<std::int32_t>(msgbase::HeaderCount()));
    if (Header().MessageNumber > MessageBase.CurrentLastRead) found = slot;
  }
  // The scan leaves another conference selected, so the current base and its last-read pointer are
  // selected again; CurrentHeader still holds a header from the scan, which is why the reader
  // reloads the message when nothing is found.
  msgbase::SelectMessageBase(msgbase::ConferenceBasePath(Current().Number));
  msgbase::ReadLastRead(host::Drop.UserNumber);
  return found;
}

}  // namespace

// A box with a 49-character input; an empty answer adds nothing to the tagline file.
void BorrowTagline() {
  DrawBox(10, 5, 70, 9);
  SetBackground(S().ColorBack2);
  SetForeground(S().ColorFore1);
  At(35, 6, "Borrow Tagline");
  At(12, 8, "Tagline: ");
  std::string tagline;
  InputTextMixed(tagline, 49, false);
  if (!tagline.empty()) users::AppendTagline(tagline);
}

void SaveCommand() {
  // Only a sysop may save; a "no" or an empty file name saves nothing, the latter because
  // SaveMessageToFile returns false on an empty name.
  if (!session::IsSysop()) return;
  ShowNotice("Save Message? ", 0);
  if (!AskYesNo(false)) return;
  ShowNotice("Save message to what file: ", 0);
  std::string name;
  InputText(name, 40, false);
  SetBackground(0);
  SaveMessageToFile(name);
}


// `page` is the 1-based first line shown and steps by 13, so page / 13 + 1 numbers it (1 gives 1,
// 14 gives 2, 27 gives 3). Up to 14 lines is one page, otherwise (lineCount - 2) / 13 + 1: 15
// lines give 2 pages, 28 lines give 3.
std::string PageText(std::int32_t page, std::size_t lineCount) {
  std::int32_t pages = lineCount > 14 ? static_cast<std::int32_t>(lineCount - 2) / 13 + 1 : 1;
  return "PAGE " + util::FormatThousands(page / 13 + 1) + " of " + util::FormatThousands(pages);
}

// GotoXY(1, 7) followed by ClearToScreenStart clears rows 1-7 before the labels go up. The expert
// layout labels the detail fields from column 40, while the plain layout shows a command legend
// there. The personal layout puts YMsg in place of PLRN/DLRN and leaves Index and Conf. out of the
// legend. The same function is passed to the message writer to restore this screen.
void DrawReaderFrame(bool personal) {
  SetForeground(S().ColorMain);
  SetBackground(0);
  GotoXY(1, 7);
  ClearToScreenStart();
  At(1, 2, " NUMBER:");
  At(1, 3, "     TO:");
  At(1, 4, "   FROM:");
  At(1, 5, "SUBJECT:");
  if (Expert()) {
    At(40, 2, "FLAGS:");
    At(49, 4, "LINES:");
    if (personal) {
      At(40, 5, "          YMsg:");
    } else {
      At(40, 5, "          PLRN:");
      At(40, 6, "          DLRN:");
    }
    At(1, 6, MessageBase.CurrentConference.AllowNetRoute ? "  ROUTE:" : "ORG. TO:");
  } else {
    At(1, 6, "MESSAGE:");
    At(51, 2, "| <SPACE> next page - <B>ack");
    At(51, 3, "| <ENTER> next msg  - <P>rev");
    At(51, 4, "| <D>elete Msg     <X>pert");
    At(51, 5, "| <E>nter Msg      <R>eply");
    At(51, 6, std::string("| <Q>uit") + (personal ? "" : "  <I>ndex  <C>onf."));
  }
  SetForeground(S().ColorSpec);
  SetBackground(S().ColorBack3);
  GotoXY(1, 1);
  ClearToEndOfLine();
  SendText("Conference #" + IntText(Current().Number) + " \"");
  SetForeground(S().ColorFore1);
  SendText(MessageBase.CurrentConference.Name);
  SetForeground(S().ColorSpec);
  SendText("\"");
  SetBackground(0);
}

void ShowMessageHeader(std::int32_t position, bool personal) {
  msgbase::MessageHeader& h = Header();
  bool expert = Expert();
  // The personal reader counts in its own list; the conference reader counts every header in the
  // base.
  auto total = personal ? Reader.PersonalTotal : static_cast<std::int32_t>(msgbase::HeaderCount());
  std::string of = IntText(position) + " of " + IntText(total);
  // A message the caller may not read shows only its number and a DELETED or PRIVATE label, with
  // spaces written over every other field so nothing of the previous message stays; the early
  // return also skips the preview badge and any received marking.
  if (!session::MayReadMessage()) {
    At(10, 2, PadRight(IntText(h.MessageNumber), 30));
    At(10, 3, util::Spaces(30));
    // A deleted message is labelled DELETED even when it is also private.
    At(10, 4, PadRight(h.Deleted ? ">> DELETED <<" : ">> PRIVATE <<", 30));
    At(10, 5, util::Spaces(40));
    if (expert) {
      At(10, 6, util::Spaces(30));
      At(47, 2, util::Spaces(30));
      At(47, 3, util::Spaces(30));
      At(56, 4, util::Spaces(10));
      At(56, 5, PadRight(of, 16));
      At(56, 6, util::Spaces(20));
    } else {
      At(10, 6, PadRight(of, 16));
    }
    return;
  }
  SetForeground(S().ColorSpec);
  At(10, 2, PadRight(IntText(h.MessageNumber) + " [" + h.DateTime + "]", 30));
  // In the plain layout the badges follow the fields on rows 2-4; elsewhere spaces of the same
  // width clear any badge left by the previous message.
  if (h.Received && !expert) Badge("<<RCV>>", S().ColorBack2);
  else SendText(util::Spaces(7));
  if (h.Deleted && !expert) Badge("<D>", S().ColorBack1);
  else SendText(util::Spaces(3));
  // A To field of one fixed value is shown as the general-message heading instead of a name.
  At(10, 3, PadRight(h.To == "Vorek *" ? "GENERAL MESSAGE (important)" : ShownField(h.To), 30));
  if (h.Private && !expert) Badge("<<PRIVATE>>", S().ColorBack2);
  else SendText(util::Spaces(11));
  // The origin address comes from the loaded text lines, so the text must be loaded before the
  // header is drawn, as the reading loop does.
  std::string origin = msgbase::OriginAddress(msgbase::MessageText.Lines);
  At(10, 4, PadRight(ShownField(origin.empty() ? h.From : h.From + " [" + origin + "]"), 39));
  At(10, 5, PadRight(ShownField(h.Subject), 40));
  if (expert) {
    At(10, 6, PadRight(ShownField(MessageBase.CurrentConference.AllowNetRoute ? h.NetRoute : h.OrgTo), 30));
    At(47, 2, FlagLine(h));
    At(47, 3, ThreadLine(h));
    At(56, 4, PadRight(IntText(static_cast<std::int32_t>(LineCount())), 10));
    // NEW marks a message numbered above the conference's last-read pointer.
    if (h.MessageNumber > Current().LastRead) Badge("<<NEW>>", S().ColorBack2);
    else SendText(util::Spaces(7));
    At(56, 5, PadRight(of, 16));
    // Segments are shown only in the conference layout; the personal layout just moves the cursor
    // to column 70, where the closing badge or spaces go.
    if (!personal) At(56, 6, PadRight(IntText(h.StartSeg) + " [" + IntText(h.NumSegs) + "]", 14));
    else GotoXY(70, 6);
  } else {
    At(10, 6, PadRight(of, 16));
  }
  // Reading by thread: the message's place in its thread, where row 6 has
  // room (columns 37-50 beside the badge; the expert layout's ten blank
  // columns at 40), said shorter when it must be.
  if (!personal && Reader.ByThread) {
    // The brief form drops the first eight characters of the place text, puts "Thd " in front and
    // turns " of " into "/". A place text of 18 characters thus gives a brief one of 11, which
    // fits the plain layout's 14 columns but not the expert layout's 10, so the expert layout
    // shows nothing there.
    std::string place = ThreadPlaceText(position);
    std::string brief = place.empty() ? place : "Thd " + place.substr(8);
    if (std::size_t at = brief.find(" of "); at != std::string::npos) brief.replace(at, 4, "/");
    std::size_t room = expert ? 10 : 14;
    std::string shown = place.size() <= room ? place : brief.size() <= room ? brief : std::string();
    At(expert ? 40 : 37, 6, PadRight(shown, static_cast<int>(room)));
    // The cursor goes back to where the preview badge or its spaces belong: column 70 for experts,
    // 26 otherwise.
    GotoXY(expert ? 70 : 26, 6);
  }
  // In preview the function returns before the received marking below, so a sysop's preview leaves
  // Received as it was.
  if (msgbase::PreviewMode) {
    Badge("<<PREVIEW>>", S().ColorBack2);
    return;
  }
  SendText(util::Spaces(11));
  // Reading mail addressed to his own name marks it received; his alias
  // does not.
  if (h.To == host::Drop.UserName && !h.Received && !personal) {
    h.Received = true;
    if (!WriteShownHeader(position)) h.Received = false;
  }
}

// `page` is the 1-based first line shown. Nothing but the prompt area is cleared when the caller
// may not read, and an empty conference gets a cleared area with no page line.
void ShowTextPage(std::int32_t page) {
  if (!session::MayReadMessage()) {
    PromptArea();
    return;
  }
  if (Reader.RouteView) {
    RouteInformation();
    return;
  }
  PromptArea();
  if (msgbase::HeaderCount() == 0) return;
  const auto& lines = msgbase::MessageText.Lines;
  // Up to 14 lines, each cleared before it is written, with NewLine between them and not after the
  // last.
  for (std::int32_t i = 0; i <= 13 && static_cast<std::size_t>(page + i) < lines.size(); ++i) {
    if (i > 0) NewLine();
    ClearToEndOfLine();
    SendText(ShownMessageText(lines[static_cast<std::size_t>(page + i - 1)]));
  }
  SetBackground(S().ColorBack3);
  SetForeground(S().ColorFore2);
  GotoXY(1, 24);
  ClearToEndOfLine();
  int& hint = session::Session.MenuHintIndex;
  SendText(PadRight(PageText(page, lines.size()), 23) + " | " + session::Session.MenuHints[static_cast<std::size_t>(hint)]);
  // The hint index runs 0..4, so five hints take turns, one more with each page drawn.
  hint = hint >= 4 ? 0 : hint + 1;
  SetBackground(0);
}

namespace {

// Reading by thread begins (or goes on) at a chosen message.
void TakeThreadChoice(const ThreadChoice& choice) {
  // WalkAt goes back to 0 so a chosen walk starts at its first record; while Walk is not empty the
  // next and previous keys follow it instead of number order.
  msgbase::CurrentConferenceState& cur = Current();
  cur.Position = choice.Position;
  cur.Page = 1;
  Reader.ByThread = true;
  Reader.Walk = choice.Walk;
  Reader.WalkAt = 0;
}

// The thread index for a step, or a notice why there is none.
const msgbase::ThreadIndex* StepThreads() {
  // A missing index is reported with the reason the thread source gave, and the caller then does
  // nothing.
  std::string failure;
  const msgbase::ThreadIndex* index = session::ConferenceThreads(failure);
  if (index == nullptr) ShowNotice(" Threads cannot be read: " + failure, 3);
  return index;
}

// The last-read pointer at the end of a visit: past every message loaded,
// as reading in number order does; read by thread, only past those read
// without a gap (a message read out of its order does not carry it past
// unread ones). Never backwards.
std::int32_t LastReadAtVisitEnd() {
  // Without a thread index to judge gaps, the pointer stays where it was rather than moving.
  if (!Reader.ByThread) return Reader.VisitMaximum;
  std::string failure;
  const msgbase::ThreadIndex* index = session::ConferenceThreads(failure);
  if (index == nullptr) return Current().LastRead;
  return msgbase::LastReadAfter(*index, Current().LastRead, Reader.Read);
}

}  // namespace

void ReadMessages(bool queueMode, int& request) {
  msgbase::CurrentConferenceState& cur = Current();
  // The request is read and reset at once, so the only value sent back is the 1 set by the
  // conference command.
  bool startWithIndex = request == 1;
  bool startWithThreads = request == 2;
  request = 0;
  // queueIndex is a 1-based slot of ConferenceList; lastVisited starts at 0 so the first pass
  // always does the per-conference setup.
  int queueIndex = 1;
  int lastVisited = 0;
  Reader.ByThread = false;
  Reader.Walk.clear();
  Reader.Read.clear();
  if (startWithThreads) {
    ThreadChoice choice = ConferenceByThread(cur.Position);
    // Nothing chosen in the thread view ends reading at once, with request left at 0.
    if (choice.Position == 0) return;
    TakeThreadChoice(choice);
    Redraw();
  }
  if (startWithIndex) {
    cur.Position = MessageIndex(static_cast<std::int32_t>(msgbase::HeaderCount()), cur.Position);
    cur.Page = 1;
    Redraw();
  }
  for (;;) {
    bool quit = false;
    bool leave = false;
    // The setup runs only when the slot changed, on the first pass or after a step along the
    // queue; a sysop is asked about preview once for each conference visited.
    if (queueIndex != lastVisited) {
      if (queueMode) {
        ClearScreen();
        int number = msgbase::ConferenceList[static_cast<std::size_t>(queueIndex - 1)].Number;
        msgbase::ReadConference(number);
        session::LoadConference(number);
        session::DrawScreenFrame();
        DrawReaderFrame(true);
      }
      msgbase::PreviewMode = false;
      if (session::IsSysop()) {
        ShowNotice("SYSOP: Do you wish to preview messages? ", 0);
        msgbase::PreviewMode = AskYesNo(false);
      }
      lastVisited = queueIndex;
    }
    // Starting at the last-read pointer means reading in number order never moves the pointer
    // backwards.
    Reader.VisitMaximum = cur.LastRead;
    if (queueMode) {  // a conference of the queue is a visit of its own
      Reader.ByThread = false;
      Reader.Walk.clear();
      Reader.Read.clear();
    }
    DrawReaderFrame(false);
    Reader.Redisplay = true;
    cur.Page = 1;
    std::uint16_t command = Command::None;
    // A step to the next or previous message draws its screen with the
    // count the step was decided on: the file is asked once a screen.
    std::optional<msgbase::HeaderCountHold> stepCount;
    do {
      command = Command::None;
      {
        // This count hold lasts while the message is read and drawn; stepCount, made before
        // `count` is taken, lives on through the next screen's drawing and is dropped afterwards.
        msgbase::HeaderCountHold oneCount;
        msgbase::ReadIndexEntry(cur.Position);
        msgbase::ReadHeader(cur.Position);
        msgbase::LoadMessageText(cur.Position, cur.Number);
        if (Header().MessageNumber > Reader.VisitMaximum) Reader.VisitMaximum = Header().MessageNumber;
        // Records are marked from 0: position 5 marks Read[4], growing the vector with false
        // entries as needed; unreadable messages stay unmarked.
        if (cur.Position >= 1 && session::MayReadMessage()) {
          auto record = static_cast<std::size_t>(cur.Position - 1);
          if (Reader.Read.size() <= record) Reader.Read.resize(record + 1);
          Reader.Read[record] = true;
        }
        if (Reader.Redisplay) {
          ShowMessageHeader(cur.Position, false);
          ShowTextPage(cur.Page);
        }
      }
      stepCount.reset();
      session::ShowTimeLine();
      WaitForKey();
      // An ended session leaves with command None, so the last-read pointer is still updated and
      // the queue does not go on.
      if (Term.SessionEnded) break;
      Reader.Redisplay = false;
      command = ReadCommandKey();
      // 2 and 123 step to the next message, 3 and 124 to the previous one.
      if (command == 2 || command == 123 || command == 3 || command == 124) stepCount.emplace();
      auto count = static_cast<std::int32_t>(msgbase::HeaderCount());
      switch (command) {
        case 2:
        case 123:
          if (!Reader.Walk.empty()) {
            // Reading new by thread: the next of the walk.
            if (Reader.WalkAt + 1 < Reader.Walk.size()) {
              SetForeground(S().ColorMain);
              SendText("[wait]");
              cur.Page = 1;
              cur.Position = Reader.Walk[++Reader.WalkAt];
              Reader.Redisplay = true;
            } else {
              ShowNotice("  *** Last new message by thread ***", 2);
            }
          } else if (cur.Position < count) {
            SetForeground(S().ColorMain);
            SendText("[wait]");
            cur.Page = 1;
            ++cur.Position;
            Reader.Redisplay = true;
          } else if (!queueMode) {
            ShowNotice("  *** Last Message in Conference ***", 2);
          } else {
            ShowNotice(" ** Last Message, goto next conference in Users QUEUE? ", 0);
            // A found slot ends this conference's loop, and the outer loop then sets up the new
            // one; with none left, the current message is reloaded because the queue scan
            // overwrote the shown header.
            if (AskYesNo(true)) {
              int slot = NextQueueSlot(queueIndex);
              if (slot != 0) {
                queueIndex = slot;
                quit = true;
              } else {
                msgbase::ReadIndexEntry(cur.Position);
                msgbase::ReadHeader(cur.Position);
                msgbase::LoadMessageText(cur.Position, cur.Number);
              }
            }
          }
          break;
        case 3:
        case 124:
          if (!Reader.Walk.empty()) {
            if (Reader.WalkAt > 0) {
              SetForeground(S().ColorMain);
              SendText("[wait]");
              cur.Page = 1;
              cur.Position = Reader.Walk[--Reader.WalkAt];
              Reader.Redisplay = true;
            } else {
              ShowNotice("  *** First new message by thread ***", 2);
            }
          } else if (cur.Position > 1) {
            SetForeground(S().ColorMain);
            SendText("[wait]");
            cur.Page = 1;
            --cur.Position;
            Reader.Redisplay = true;
          } else {
            ShowNotice("  *** First Message in Conference ***", 2);
          }
          break;
        case 4:
        case 122:
        case 127:
          // Paging down stops once the next start is no longer below the line count: with 20
          // lines, 1 goes to 14, and 14 stays because 27 is not below 20.
          if (static_cast<std::size_t>(cur.Page + 13) < LineCount()) {
            cur.Page += 13;
            ShowTextPage(cur.Page);
          }
          break;
        case 5:
        case 121: {
          // On the first page nothing changes and nothing is redrawn.
          std::int32_t page = cur.Page > 13 ? cur.Page - 13 : 1;
          if (page != cur.Page) {
            cur.Page = page;
            ShowTextPage(cur.Page);
          }
          break;
        }
        case 6:
          Redraw();
          break;
        case 7:
        case 119:
          session::ShowHelpFile("ZOT-BASE");
          Redraw();
          break;
        case 8:
          // Setting leave as well makes the queue loop end too, so the caller gets request 1.
          request = 1;
          quit = true;
          leave = true;
          break;
        case 9:
          SaveCommand();
          break;
        case 10: {
          // The walk is copied because the index may set a new one; an unchanged walk means the
          // choice was made elsewhere, so it ends.
          std::vector<std::int32_t> walk = Reader.Walk;
          cur.Position = MessageIndex(count, cur.Position);
          cur.Page = 1;
          // A walk chosen in the index's thread view goes on; any other
          // choice ends the one under way.
          if (Reader.Walk == walk) Reader.Walk.clear();
          Redraw();
          break;
        }
        case Command::ThreadNext:
        case Command::ThreadPrevious:
          if (const msgbase::ThreadIndex* index = StepThreads()) {
            // The thread functions take and return 0-based records, hence the - 1 going in and the
            // + 1 coming back; a negative result means no such message.
            std::int32_t record = command == Command::ThreadNext ? msgbase::NextInThread(*index, cur.Position - 1)
                                                                  : msgbase::PreviousInThread(*index, cur.Position - 1);
            if (record < 0) {
              ShowNotice(command == Command::ThreadNext ? "  *** Last Message in Thread ***"
                                                        : "  *** First Message in Thread ***",
                         2);
            } else {
              SetForeground(S().ColorMain);
              SendText("[wait]");
              Reader.ByThread = true;
              // One step along a thread ends any walk of new messages, while reading stays marked
              // as by thread.
              Reader.Walk.clear();
              cur.Page = 1;
              cur.Position = record + 1;
              Reader.Redisplay = true;
            }
          }
          break;
        case Command::ThreadList: {
          ThreadChoice choice = ThreadList(cur.Position);
          if (choice.Position != 0) TakeThreadChoice(choice);
          Redraw();
          break;
        }
        case 11:
          // The text area alone is redrawn, now showing the route details or the text again.
          Reader.RouteView = !Reader.RouteView;
          ShowTextPage(cur.Page);
          break;
        case 101:
          // A sysop toggles; anybody else may delete his own mail only.
          if (session::IsSysop()) StoreFlag(Header().Deleted, !Header().Deleted);
          else if (session::MayDeleteMessage()) StoreFlag(Header().Deleted, true);
          break;
        case 102:
          if (session::IsSysop()) StoreFlag(Header().Received, !Header().Received);
          break;
        case 108:
          if (session::IsSysop()) StoreFlag(Header().Private, !Header().Private);
          break;
        case 103:
          if (session::IsSysop()) StoreFlag(Header().Netmail, !Header().Netmail);
          break;
        case 104:
          if (session::IsSysop()) StoreFlag(Header().MsgSent, !Header().MsgSent);
          break;
        case 109:
          if (session::MayReadMessage()) {
            ViewMessageRaw();
            Redraw();
          }
          break;
        case 110:
          // Only a message the caller may read is his to answer: its text
          // is offered for quoting.
          if (count > 0 && session::MayReadMessage()) {
            writer::EnterMessage(true, cur.Position, reader::DrawReaderFrame);
            Redraw();
          }
          break;
        case 111:
          writer::EnterMessage(false, 0, reader::DrawReaderFrame);
          Redraw();
          break;
        case 112:
          session::ShowSystemInfo();
          Redraw();
          break;
        case 113:
          // The chime sounds for everybody; only a sysop gets the header editor.
          Chime();
          if (session::IsSysop()) {
            writer::ShowHeaderEditor();
            Redraw();
          }
          break;
        case 116:
          users::BrowseUsers();
          Redraw();
          break;
        case Command::Search:
          SearchScreen(cur.Number);
          Redraw();
          break;
        case 120:
          users::EditProfile(users::Profiles.CurrentProfile, users::Profiles.CurrentProfileIndex);
          Redraw();
          break;
        case 125:
          BorrowTagline();
          Redraw();
          break;
        case 128:
          // The frame is redrawn at once and Redisplay fills the header in the new layout.
          users::Profiles.CurrentProfile.ExpertMode = !Expert();
          DrawReaderFrame(false);
          Reader.Redisplay = true;
          break;
        default:
          break;
      }
    } while (command != Command::Quit && !Term.SessionEnded && !quit);
    // Quit leaves even the queue, while a step along the queue (quit without leave) goes on to the
    // next conference; each visit's end updates the last-read pointer once.
    if (command == Command::Quit) leave = true;
    session::UpdateLastRead(LastReadAtVisitEnd());
    if (queueMode && !leave && !Term.SessionEnded) continue;
    return;
  }
}

void ViewMessageRaw() {
  if (!session::MayReadMessage()) return;  // the raw view shows what the reader hides
  const msgbase::MessageHeader& h = Header();
  const auto& lines = msgbase::MessageText.Lines;
  // The RIP viewer is offered only at the local console and only when one is configured.
  if (Term.LocalMode && !S().LocalRipViewer.empty()) {
    ShowNotice("LOCAL: View through RIP intrepreter? ", 0);
    if (AskYesNo(true)) {
      // The file starts with an escape sequence ahead of the To line, followed by From, Subject, a
      // blank line and every text line; a failed write ends the program through RaiseFatal.
      std::vector<std::string> file = {"\x1b[0m\x1b[2JTo..: " + h.To, "From: " + h.From, "Subj: " + h.Subject, ""};
      file.insert(file.end(), lines.begin(), lines.end());
      if (int error = platform::WriteTextFile("message.rip", file); error != 0)
        util::RaiseFatal(error, platform::FailureText(error, "cannot write message.rip"));
      std::int32_t before = util::SecondsSinceMidnight();
      FlushOutput();
      SuspendLocalConsole();
      platform::RunCommandProcessor({"-c", platform::ResolvePath(S().LocalRipViewer) + " message.rip"});
      ResumeLocalConsole();
      // A viewer that ran for more than a second counts as having shown the message; a quicker
      // return falls through to the plain listing below.
      if (util::SecondsSinceMidnight() - before > 1) return;
    }
  }
  ClearScreen();
  // The plain listing passes each field and line through the same display filters the reader uses.
  SendRawLine("\x1b[0mTo..: " + ShownField(h.To));
  SendRawLine("From: " + ShownField(h.From));
  SendRawLine("Subj: " + ShownField(h.Subject));
  SendRawLine("");
  for (const std::string& line : lines) SendRawLine(ShownMessageText(line));
  PressEnter();
}

bool SaveMessageToFile(const std::string& name) {
  if (name.empty()) return false;  // nothing typed: nothing saved
  const msgbase::MessageHeader& h = Header();
  // The header block and every text line end in CR LF, with an empty line between them; a failed
  // append shows a notice and returns false.
  std::string text = "Conf: " + IntText(Current().Number) + " \"" + MessageBase.CurrentConference.Name + "\"\r\n" +
                     "Numb: " + IntText(h.MessageNumber) + " [" + h.DateTime + "]\r\n" + "To..: " + h.To + "\r\n" +
                     "From: " + h.From + "\r\n" + "Subj: " + h.Subject + "\r\n\r\n";
  for (const std::string& line : msgbase::MessageText.Lines) text += line + "\r\n";
  if (platform::AppendToFile(name, text, true) != platform::DosOk) {
    ShowNotice("*** Save Failed! ***", 5);
    return false;
  }
  return true;
}

}  // namespace reader
