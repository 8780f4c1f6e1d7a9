// The main menu and its top-level commands.
#include "session/main_menu.h"

#include <string>

#include "conferences/conference_config.h"
#include "conferences/conference_selection.h"
#include "conferences/reading_queue.h"
#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/conferences.h"
#include "msgbase/message_base.h"
#include "offline/offline_mail.h"
#include "platform/process.h"
#include "reader/message_reader.h"
#include "reader/message_search.h"
#include "reader/personal_mail.h"
#include "session/help_files.h"
#include "session/session_state.h"
#include "terminal/local_console.h"
#include "terminal/local_lines.h"
#include "terminal/prompts.h"
#include "session/session_screens.h"
#include "terminal/terminal.h"
#include "users/profile_editor.h"
#include "users/profile_file.h"
#include "users/user_browser.h"
#include "util/text.h"
#include "writer/message_entry.h"

namespace session {

namespace {

using namespace terminal;
// Returns a reference to config::Settings, so every use sees its current values.
const config::SettingsRecord& S() { return config::Settings; }

// The reading loop of "R", "N" and "I": the reader hands back request 1
// when the caller asks for another conference.
void ReadingLoop(bool queueMode, int firstRequest) {
  // request starts each pass as firstRequest; whatever the reader leaves in it decides what
  // happens next.
  int request = firstRequest;
  for (;;) {
    // Reset on every pass, so after a conference change the reader starts the same way as the
    // first time: "T" passes 2 on each pass, "I" passes 1.
    request = firstRequest;
    reader::ReadMessages(queueMode, request);
    // Request 1 back from the reader: the caller picks another conference, and the frame is
    // redrawn before the reader starts again in it.
    if (request == 1) {
      conferences::ChangeConference();
      DrawScreenFrame();
    }
    // Only 0 or the end of the session leaves; any other value, 2 included, just starts the reader
    // again.
    if (request == 0 || Term.SessionEnded) return;
  }
}

}  // namespace

// The cells are checked in a fixed order: the sysop cell (51,5), the console cell (51,6), then the
// doors cell (26,6). That is the order the later commands take them. Example: a remote non-sysop
// with doors gets (51,5) and (51,6), so Offline Mail and Search are drawn and Read Threads is not.
// A local sysop with doors gets no cell, though the O, S and T keys still work in MainMenu.
std::vector<std::pair<int, int>> FreeMenuCells() {
  std::vector<std::pair<int, int>> cells;
  if (!session::IsSysop()) cells.emplace_back(51, 5);
  if (!Term.LocalMode) cells.emplace_back(51, 6);
  if (S().DoorCount == 0) cells.emplace_back(26, 6);
  return cells;
}

void DrawMainMenu() {
  GotoXY(1, 2);
  SetForeground(S().ColorSpec);
  auto row = [](const std::string& left, const std::string& right) {
    ClearToEndOfLine();
    // Each left entry is padded to 25 columns, so every right entry starts at column 26.
    SendText(util::PadRight(left, 25) + right);
  };
  row("  <C> ... Change Conf", " <A> ... Alter Conf QUEUE");
  NewLine();
  row("  <R> ... Read Msgs", " <E> ... Enter Message");
  NewLine();
  row("  <Y> ... Your Msg Scan", " <N> ... New Msg QUEUE");
  NewLine();
  // The B entry is padded to 25 as well, which puts "<@>" at column 51: the cell FreeMenuCells
  // names for a sysop.
  row("  <P> ... Personal Info", util::PadRight(" <B> ... Browse User     ", 25));
  if (session::IsSysop()) SendText("  <@> ... Sysop Config");
  NewLine();
  // Without doors, 25 spaces hold the place, so "<Z>" still lands at column 51 of row 6 and the
  // empty doors cell is (26,6).
  row("  <Q> ... Quit VOREK", S().DoorCount > 0 ? util::PadRight(" <D> ... DOORS Menu", 25) : util::Spaces(25));
  if (Term.LocalMode) SendText("  <Z> ... Drop to DOS (Local)");
  NewLine();
  // Later commands go into the cells this caller's menu leaves empty, so
  // that nothing drawn before them moves.
  const std::vector<std::pair<int, int>> cells = FreeMenuCells();
  const char* later[] = {"  <O> ... Offline Mail", "  <S> ... Search Msgs", "  <T> ... Read Threads"};
  // Stops at the shorter of the free cells and the three later commands.
  for (std::size_t i = 0; i < cells.size() && i < std::size(later); ++i) {
    GotoXY(cells[i].first, cells[i].second);
    SendText(later[i]);
  }

  const msgbase::CurrentConferenceState& cur = msgbase::CurrentConferenceInfo;
  // Active is msgbase::IndexCount(), shown beside the conference's high message and last-read
  // numbers.
  std::int32_t active = static_cast<std::int32_t>(msgbase::IndexCount());
  const char* labels[3] = {"High #:", "LMR...:", "Active:"};
  std::int32_t values[3] = {cur.HighMessage, cur.LastRead, active};
  // Labels go at column 60 and figures at column 68, on rows 2 to 4, beside the first three menu
  // rows.
  for (int i = 0; i < 3; ++i) {
    SetForeground(S().ColorMain);
    GotoXY(60, 2 + i);
    SendText(labels[i]);
    SetForeground(S().ColorSpec);
    GotoXY(68, 2 + i);
    SendText(util::IntText(values[i]));
  }
}

void MainMenu() {
  // redraw decides whether the next pass draws the whole screen again before it waits for a key.
  bool redraw = true;
  for (;;) {
    if (redraw) {
      DrawScreenFrame();
      SetForeground(S().ColorSpec);
      SetBackground(S().ColorBack3);
      GotoXY(1, 1);
      ClearToEndOfLine();
      SendText("Conference #" + util::IntText(msgbase::CurrentConferenceInfo.Number) + " \"");
      SetForeground(S().ColorFore1);
      SendText(msgbase::MessageBase.CurrentConference.Name);
      SetForeground(S().ColorSpec);
      SendText("\"");
      SetBackground(0);
      DrawMainMenu();
      conferences::ShowConferenceStatus();
      ShowTimeLine();
    }
    WaitForKey();
    // Checked right after the wait, so a session that ended while waiting never reads a key.
    if (Term.SessionEnded) return;
    std::uint8_t key = ReadKey();
    // Lower-case letters are folded, so "q" and "Q" are the same command.
    if (key >= 'a' && key <= 'z') key = static_cast<std::uint8_t>(key - 'a' + 'A');
    // Most keys redraw; a few leave the flag as the last key left it, and
    // keys the menu does not know clear it.
    if (key == 0 && LastKeyWasExtended()) {
      std::uint8_t scan = ReadScanCode();
      if (scan == 0x52) {
        ShowHelpFile("ZOT-MAIN");
        redraw = true;
      }
    } else {
      // keep holds the previous flag for the keys that must not force a redraw: "Z" for a remote
      // caller, and "*".
      bool keep = redraw;
      redraw = true;
      switch (key) {
        case 0x16:
        case 0xE0:
          ShowHelpFile("ZOT-MAIN");
          break;
        case 'Z':
          if (Term.LocalMode) {
            session::ClearStatusLine();
            DosShell();
            session::ShowStatusLine();
          } else {
            // A remote caller gets no shell and no redraw beyond what the previous key asked for.
            redraw = keep;
          }
          break;
        case '^':
          session::ShowSystemInfo();
          break;
        case 'A':
          conferences::AlterQueueList(msgbase::MessageBase.CurrentHostUser);
          // Only a record that was read is written back: never zeros over
          // the caller's host record.
          if (users::Profiles.HostUserLoaded) msgbase::WriteBackHostUser(host::Drop.UserNumber);
          break;
        case 'C':
          conferences::ChangeConference();
          break;
        case 'E':
          writer::EnterMessage(false, 0, reader::DrawReaderFrame);
          break;
        case 'O':
          offline::OfflineMailMenu();
          break;
        case 'S':
          reader::SearchScreen(msgbase::CurrentConferenceInfo.Number);
          break;
        case 'Y':
          reader::ScanPersonalMail();
          reader::ReadPersonalMail();
          break;
        case 'P':
        case 0x10:
          users::EditProfile(users::Profiles.CurrentProfile, users::Profiles.CurrentProfileIndex);
          break;
        case 'B':
        case 'U':
          users::BrowseUsers();
          break;
        case '@':
          if (session::IsSysop()) conferences::ConfigureConferences();
          else redraw = false;
          break;
        case 'Q':
          // Quit only asks here. The answer is read after the switch, and on "no" the menu is
          // drawn again, since redraw stays true.
          GotoXY(1, 8);
          ClearToScreenEnd();
          SetForeground(S().ColorMain);
          SendText("Quit Vorek? ");
          break;
        case 'I':
          ReadingLoop(false, 1);
          break;
        case 'R':
          ReadingLoop(false, 0);
          break;
        case 'N':
          ReadingLoop(true, 0);
          break;
        case 'T':
          ReadingLoop(false, 2);
          break;
        case 'X': {
          bool& expert = users::Profiles.CurrentProfile.ExpertMode;
          // Toggled in the current profile in memory; the menu is redrawn as after most commands.
          expert = !expert;
          break;
        }
        case '*':
          KeyDebugMode();
          redraw = keep;
          break;
        case 'D':
          if (S().DoorCount > 0) {
            DoorsMenu();
          } else {
            ShowNotice("  *** No DOORS configured. ***", 1);
            ShowTimeLine();
            // Only the notice and the time line change, so the menu is not drawn again.
            redraw = false;
          }
          break;
        default:
          redraw = false;
          break;
      }
    }
    // Any command may end the session; leaving here skips the quit question.
    if (Term.SessionEnded) return;
    // The quit question is asked only for Q, with false as AskYesNo's argument.
    if (key == 'Q' && AskYesNo(false)) return;
  }
}

void DoorsMenu() {
  DrawTitleBar("Other Programs Menu");
  NewLine();
  NewLine();
  NewLine();
  std::string allowed;
  // Letters follow table positions, not the count of shown entries. An entry with ExitCode 0 is
  // skipped but still uses its letter, so key - 'A' later indexes the same entry. Example: entry 0
  // with ExitCode 0 and entry 1 with ExitCode 5 show only <B>, allowed is "BQ", and B picks entry
  // 1.
  for (std::size_t i = 0; i < S().DoorTable.size(); ++i) {
    const config::DoorEntry& door = S().DoorTable[i];
    if (door.ExitCode == 0) continue;
    char letter = static_cast<char>('A' + i);
    SetForeground(S().ColorMain);
    SendText(util::Spaces(10) + "<" + letter + "> ... ");
    SetForeground(S().ColorText);
    SendLine(door.Name);
    allowed += letter;
  }
  SetForeground(S().ColorMain);
  SendText(util::Spaces(10) + "<Q> ... ");
  SetForeground(S().ColorText);
  SendLine("Quit to main menu.");
  allowed += 'Q';
  NewLine();
  NewLine();
  SendText(util::Spaces(10) + "DOOR Selection - [" + allowed + "] ?");
  std::uint8_t key = 0;
  // key stays 0 until a key from allowed is pressed or the session ends.
  while (key == 0 && !Term.SessionEnded) {
    WaitForKey();
    key = GetHotKey(allowed);
  }
  if (key == 'Q' || Term.SessionEnded) return;
  const config::DoorEntry& door = S().DoorTable[static_cast<std::size_t>(key - 'A')];
  ClearScreen();
  SetForeground(S().ColorMain);
  SendText("Loading \"" + door.Name + "\"...");
  // Nothing runs the door here. The choice is left in Session, and setting SessionEnded makes
  // MainMenu and every wait return.
  Session.DoorPending = true;
  Session.DoorErrorLevel = door.ExitCode;
  Term.SessionEnded = true;
}

void DosShell() {
  ClearScreen();
  // Output is flushed before the local console is suspended, so the cleared screen goes out first.
  FlushOutput();
  // The hint comes after the console has handed the terminal over, which
  // clears it.
  SuspendLocalConsole();
  SayOnHandedOverConsole("Type \"EXIT\" to return to VOREK...");
  // The local console resumes only after RunCommandProcessor returns.
  platform::RunCommandProcessor({});
  ResumeLocalConsole();
}

// Shows the code of every key until Ctrl-Z, or until the session ends:
// carrier, time and idleness are watched as in every other wait.
void KeyDebugMode() {
  ClearScreen();
  SendLine("Key debugging mode.  Hit <Ctrl-Z> to quit.");
  // last holds the most recent code read; code 26 ends the loop.
  int last = -1;
  while (last != 26 && !Term.SessionEnded) {
    WaitForKey();
    if (Term.SessionEnded) break;
    auto show = [](int code) {
      std::string text(1, '[');
      text += util::IntText(code);
      text += ']';
      SendText(text);
    };
    // Both sources are read on each pass. When both have a key, last ends up as the local one, so
    // a caller's Ctrl-Z in that same pass does not end the loop.
    if (CallerKeyWaiting()) show(last = ReadCallerKey());
    if (LocalKeyWaiting()) show(last = ReadLocalKey());
  }
  // Reached both after Ctrl-Z and after the end of the session.
  PressEnter();
}

}  // namespace session
