// Conference configuration.
//
// The record edited is CurrentConference and its number the program's
// current conference number, which the editor moves. A key changes the
// record in memory; it is written when the editor moves to another record,
// appends one, or ends (however the session ends).
#include "conferences/conference_config.h"

#include <string>

#include "config/settings.h"
#include "msgbase/conferences.h"
#include "msgbase/message_base.h"
#include "platform/dos_files.h"
#include "session/conference_loading.h"
#include "session/session_screens.h"
#include "terminal/prompts.h"
#include "terminal/terminal.h"
#include "users/profile_file.h"
#include "util/text.h"

namespace conferences {

namespace {

using namespace terminal;
using util::PadRight;

const config::SettingsRecord& S() { return config::Settings; }
// References into the message base's globals: the editor changes the record in place, and
// assigning through Number() moves the program's current conference.
msgbase::Conference& Record() { return msgbase::MessageBase.CurrentConference; }
std::int16_t& Number() { return msgbase::CurrentConferenceInfo.Number; }

// Clears everything from row 10 down and draws each field's label, the left column at x 1 and the
// right at x 35; Values fills in beside them.
void Labels() {
  SetForeground(S().ColorMain);
  GotoXY(1, 10);
  ClearToScreenEnd();
  struct Label {
    int Row;
    const char* Left;
    const char* Right;
  };
  for (const Label& l : std::initializer_list<Label>{
           {10, "[M] - Description:", nullptr},
           {11, "[@] - Access.....:", nullptr},
           {12, "[S] - Security...:", "[&] - Privileged Sec...:"},
           {13, "[N] - Netmail.........:", "[!] - Net Conference ID:"},
           {14, "[R] - Allow Net Route.:", "[Z] - Network ID.......:"},
           {15, "[P] - Public Only.....:", "[$] - Alias Conference.:"},
           {16, "[*] - Msg Entry Sec...:", "\"[\" - Previous Conference"},
           {17, "[C] - Can Delete......:", "\"]\" - Next Conference"},
           {18, "[U] - Purge Unrecieved:", "[Q] - Quit Conference Config"},
           {19, "[T] - Purge Old Thread:", "[A] - Append [Add] another Conference"},
           {20, "[O] - Old Msg Purge...:", "[#] - Goto Record Number"},
           {21, "[L] - Max Msg Length..:", nullptr},
           {22, "[W] - Mark As Sent....:", "Record Number:"},
       }) {
    GotoXY(1, l.Row);
    SendText(l.Left);
    if (l.Right != nullptr) {
      GotoXY(35, l.Row);
      SendText(l.Right);
    }
  }
}

// Frame, title bar and labels; drawn only when the whole screen is asked for, on entry or by key
// 0x0A.
void Screen() {
  session::DrawScreenFrame();
  SetForeground(S().ColorFore1);
  SetBackground(S().ColorBack1);
  GotoXY(1, 1);
  ClearToEndOfLine();
  SendText("Conference Configuration");
  SetBackground(0);
  Labels();
}

// Repaints every value over the labels; each is padded to a fixed width so a shorter new value
// hides the longer old one, e.g. a security of 5 written as "5    " over "1000".
void Values() {
  const msgbase::Conference& c = Record();
  SetForeground(S().ColorHigh);
  auto at = [](int x, int y, const std::string& text) {
    GotoXY(x, y);
    SendText(text);
  };
  at(20, 10, PadRight(c.Name, 40));
  // Both texts are 18 characters, so either fully overwrites the other.
  at(20, 11, c.ExactSecurity ? "UserSec = ConfSec " : "UserSec >= ConfSec");
  at(20, 12, PadRight(util::IntText(c.Security), 5));
  at(25, 13, YesNoText(c.Netmail));
  at(25, 14, YesNoText(c.AllowNetRoute));
  at(25, 15, YesNoText(c.PublicOnly));
  at(25, 16, PadRight(util::IntText(c.MsgEntrySecurity), 4));
  at(25, 17, YesNoText(c.CanDelete));
  at(25, 18, YesNoText(c.PurgeUnreceived));
  at(25, 19, YesNoText(c.PurgeOldThread));
  at(25, 20, PadRight(util::IntText(c.PurgeDays) + " Days", 10));
  at(25, 21, PadRight(util::IntText(c.MaxMsgLength), 4));
  at(25, 22, YesNoText(c.MarkAsSent));
  at(60, 12, PadRight(msgbase::PrivilegedLevelsText(c.PrivilegedSecurity), 19));
  at(60, 13, PadRight(c.NetConferenceId, 15));
  at(60, 14, PadRight(util::IntText(c.NetworkId) + " (" + users::NetworkName(c.NetworkId) + ")", 14));
  at(60, 15, YesNoText(c.AliasConference));
  // Shows where the editor is, e.g. "3 of 12".
  at(50, 22, PadRight(util::IntText(Number()) + " of " + util::IntText(static_cast<std::int32_t>(msgbase::ConferenceCount())), 20));
}

// A prompt on row 4 in the menu colour.
void Prompt(const std::string& text) {
  SetForeground(S().ColorMain);
  GotoXY(1, 4);
  ClearToEndOfLine();
  SendText(text);
}

void ClearRows(int from, int to) {
  for (int row = from; row <= to; ++row) {
    GotoXY(1, row);
    ClearToEndOfLine();
  }
}

template <typename T>
void AskField(const std::string& text, T& field, int low, int high, int width) {
  Prompt(text);
  AskNumberInRange(field, low, high, width);
  ClearRows(4, 4);
}

// Writes the record being edited under its old number first; reading the new one before that would
// lose the edits kept in memory.
void MoveTo(std::int32_t number) {
  msgbase::WriteConference(Number());
  Number() = static_cast<std::int16_t>(number);
  msgbase::ReadConference(number);
}

// Asks the five privileged levels on rows 2 to 6, each shown again in the special colour once
// entered; a session end stops the questions, and the rows are cleared after.
void PrivilegedLevels() {
  msgbase::Conference& c = Record();
  for (int k = 1; k <= 5; ++k) {
    SetForeground(S().ColorMain);
    GotoXY(1, k + 1);
    ClearToEndOfLine();
    std::string label = "Privilege Security Level #" + util::IntText(k) + ": ";
    SendText(label);
    AskNumberInRange(c.PrivilegedSecurity[static_cast<std::size_t>(k - 1)], 0, 1000, 4);
    GotoXY(1, k + 1);
    ClearToEndOfLine();
    SendText(label);
    SetForeground(S().ColorSpec);
    SendText(util::IntText(c.PrivilegedSecurity[static_cast<std::size_t>(k - 1)]));
    if (Term.SessionEnded) break;
  }
  ClearRows(2, 6);
}

// One key; false when the editor is to end.
bool HandleKey(std::uint8_t key, bool& values, bool& whole) {
  msgbase::Conference& c = Record();
  auto count = static_cast<std::int32_t>(msgbase::ConferenceCount());
  // Set for every key so the values are redrawn; only an unknown key clears it again.
  values = true;
  switch (key) {
    case 'M':
      Prompt("Conference Name: ");
      InputTextMixed(c.Name, 40, false);
      ClearRows(4, 4);
      break;
    case 'S': AskField("Conference Security: ", c.Security, 0, 1000, 4); break;
    case '@': c.ExactSecurity = !c.ExactSecurity; break;
    case 'N': c.Netmail = !c.Netmail; break;
    case 'R': c.AllowNetRoute = !c.AllowNetRoute; break;
    case 'P': c.PublicOnly = !c.PublicOnly; break;
    case '*': AskField("Message Entry Security: ", c.MsgEntrySecurity, 0, 1000, 4); break;
    case 'C': c.CanDelete = !c.CanDelete; break;
    case 'U': c.PurgeUnreceived = !c.PurgeUnreceived; break;
    case 'T': c.PurgeOldThread = !c.PurgeOldThread; break;
    case 'O': AskField("Keep messages until how many days old?: ", c.PurgeDays, 1, 365, 3); break;
    case 'L': AskField("Maximum Message Length: ", c.MaxMsgLength, 1, 99, 2); break;
    case 'W': c.MarkAsSent = !c.MarkAsSent; break;
    case '&': PrivilegedLevels(); break;
    case '!':
      Prompt("Network Conference ID Name: ");
      InputTextMixed(c.NetConferenceId, 15, false);
      ClearRows(4, 4);
      break;
    case 'Z':
      SetForeground(S().ColorMain);
      GotoXY(1, 3);
      ClearToEndOfLine();
      SendText("Network IDs #1 through #9 are \"LOW ASCII ONLY\", No QuoteBOX allowed.");
      AskField("Network ID: ", c.NetworkId, 0, 255, 3);
      ClearRows(3, 3);
      break;
    case '$': c.AliasConference = !c.AliasConference; break;
    // Wraps around the ends, e.g. with 12 conferences "[" on record 1 goes to 12 and "]" on 12
    // goes to 1.
    case '[': MoveTo(Number() <= 1 ? count : Number() - 1); break;
    case ']': MoveTo(Number() >= count ? 1 : Number() + 1); break;
    case '#': {
      // Written before the prompt, as MoveTo does, since the record in memory is replaced by the
      // read below.
      msgbase::WriteConference(Number());
      Prompt("Goto Record Number [1.." + util::IntText(count) + "]: ");
      // The current number is offered first, and the answer is kept between 1 and the conference
      // count.
      std::uint16_t number = static_cast<std::uint16_t>(Number());
      AskNumberInRange(number, 1, count, 3);
      ClearRows(4, 4);
      Number() = static_cast<std::int16_t>(number);
      msgbase::ReadConference(number);
      break;
    }
    case 'A': AppendConference(); break;
    case 0x0A: whole = true; break;
    case 'Q': return false;
    default: values = false; break;
  }
  return true;
}

}  // namespace

void AppendConference() {
  // Selects the current conference's message base before the new record is made.
  msgbase::SelectMessageBase(msgbase::ConferenceBasePath(Number()));
  msgbase::LastReadCount();  // the new .LMR is as long as the longest seen
  // The current record is written before its fields are overwritten with defaults, so the sysop's
  // edits stay on the disk and only the new record gets the defaults; fields not reset here carry
  // over to it.
  msgbase::WriteConference(Number());
  msgbase::Conference& c = Record();
  c.Name = "Untitled Message Conference";
  c.Security = 1000;
  c.ExactSecurity = c.PublicOnly = c.Netmail = c.AllowNetRoute = false;
  c.NetConferenceId.clear();
  c.PrivilegedSecurity = {};
  std::int32_t number = 0;
  std::string existing;
  // Fills `number` with the new record's number, or `existing` with the name of a file already in
  // the way.
  platform::DosError error = msgbase::AppendConferenceRecord(number, existing);
  if (error != platform::DosOk) {
    // Nothing was appended: the sysop is told why, and the record he was
    // on is shown again.
    SetForeground(S().ColorProb);
    GotoXY(1, 4);
    ClearToEndOfLine();
    if (!existing.empty())
      SendText("Not appended: " + existing + " exists already. Remove or rename it first.");
    else
      SendText("Not appended: the conference file cannot be written (error " + util::IntText(error) + ").");
    PressEnter();
    ClearRows(4, 4);
    // Reading the record back drops the defaults put into memory above, so they are never written
    // over the conference the sysop was on.
    msgbase::ReadConference(Number());
    msgbase::SelectMessageBase(msgbase::ConferenceBasePath(Number()));
    return;
  }
  // The appended record becomes the one edited and its message base the selected one.
  Number() = static_cast<std::int16_t>(number);
  msgbase::ReadConference(number);
  msgbase::SelectMessageBase(msgbase::ConferenceBasePath(number));
}

void ConfigureConferences() {
  // Both start true so the first pass draws the screen and every value.
  bool whole = true, values = true;
  while (!Term.SessionEnded) {
    if (whole) Screen();
    if (whole || values) Values();
    whole = values = false;
    session::ShowTimeLine();
    WaitForKey();
    if (Term.SessionEnded) break;
    std::uint8_t key = ReadKey();
    // An extended key is read in two parts; its scan code is taken and ignored so it cannot be
    // read as a command.
    if (key == 0 && LastKeyWasExtended()) {
      ReadScanCode();  // an extended key: no command here
      continue;
    }
    // Lowercase letters are folded to uppercase so both cases reach the same command.
    if (key >= 'a' && key <= 'z') key = static_cast<std::uint8_t>(key - 'a' + 'A');
    if (!HandleKey(key, values, whole)) break;
  }
  // However the editor ends, the record shown is written and becomes the
  // conference the caller is in.
  msgbase::WriteConference(Number());
  // After a session end only the write above is done.
  if (Term.SessionEnded) return;
  ClearScreen();
  // The list is rebuilt in the caller's chosen order so renamed or appended conferences show in
  // it, then the edited record is loaded as the caller's conference.
  msgbase::LoadConferenceList(users::Profiles.CurrentProfile.ConfSortByName);
  msgbase::ReadConference(Number());
  session::LoadConference(Number());
}

}  // namespace conferences
