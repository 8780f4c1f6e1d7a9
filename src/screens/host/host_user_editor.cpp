// The host user-file editor.
//
// The user's password is never shown, on the caller's screen nor on the
// local one (the sysop may be calling in over an unencrypted line): one "*"
// stands for each character, so that the sysop still sees that one is set.
// A new one is typed into a hidden field that starts empty.
#include "host/host_user_editor.h"

#include "conferences/reading_queue.h"
#include "config/configuration.h"
#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/message_base.h"
#include "session/help_files.h"
#include "session/session_state.h"
#include "terminal/prompts.h"
#include "terminal/terminal.h"
#include "util/dates.h"
#include "users/profile_file.h"
#include "util/program_end.h"
#include "util/text.h"

namespace host {

namespace {

using namespace terminal;
using util::FormatThousands;
using util::PadRight;

const config::SettingsRecord& S() { return config::Settings; }
// The record every edit here changes: it is filled by `ReadHostUser` and goes to the file only
// through `WriteHostUser`.
msgbase::HostUser& User() { return msgbase::MessageBase.CurrentHostUser; }

// One star per character, so "secret" shows as six stars and an empty password as nothing at all.
std::string Masked(const std::string& password) { return std::string(password.size(), '*'); }

// Draws only the labels. The values go right of them, at columns 21 and 68, in
// `ShowHostUserValues`, so a changed value is redrawn without clearing the screen.
void ShowHostUserScreen() {
  ClearScreen();
  SetBackground(S().ColorBack1);
  SetForeground(S().ColorFore1);
  ClearToEndOfLine();
  SendLine("SPITFIRE BBS Userfile Editor: " + Drop.UserName + " (" + Drop.City + ")");
  SetBackground(0);
  SetForeground(S().ColorMain);
  for (const char* label :
       {"    User Number...:", "    User Name.....:", "<F> Calling From..:", "<P> Password......:",
        "    Last Time On..:", "    PhoneNumber...:", "    Birthdate.....:", "<S> SecurityLevel.:",
        "    Uploads.......:", "    Downloads.....:", "    Total UL K....:", "    Total DL K....:",
        "    Times On BBS..:", "    TimeLeft Today:", "    Last MSG Conf.:", "    Last FIL Area.:",
        "<Q> Conf. Queue Sub Menu", "    First Log-on..:", "<!> Subscription..:", "    Messages Left.:"})
    SendLine(label);
  // The right-hand labels start at column 50 on row 2, level with "User Number".
  int row = 2;
  for (const char* label :
       {"    Priv File..:", "<@> QWK BBS ID.:", "<Z> Allow Purge:", "    Bad LastOff:", "    Scroll Back:",
        "    Expert Mode:", "<L> Locked Out.:", "<D> Deleted....:", "    Line Length:", "    Page Length:",
        "    On-Today...:", "    Illegal....:", "    DL's Today.:", "    Fore Color..:", "    FreeDL Today:",
        "    Chats Allowd:", "    Chats Today.:", "    DL Bytes....:", "    NewFiles Chk:", "    Org Security:"}) {
    GotoXY(50, row++);
    SendText(label);
  }
}

void ShowHostUserValues(std::int32_t n) {
  const msgbase::HostUser& u = User();
  SetForeground(S().ColorText);
  auto left = [](int row, const std::string& text) {
    GotoXY(21, row);
    SendText(text);
  };
  auto right = [](int row, const std::string& text) {
    GotoXY(68, row);
    SendText(text);
  };
  // Numbers are formatted with thousands separators and padded, so that a shorter new value fully
  // covers the longer one drawn before it.
  auto number = [](std::int32_t value, int width) { return PadRight(FormatThousands(value), width); };
  // `n` is the record number that was found, not a field of the record.
  left(2, FormatThousands(n));
  left(3, PadRight(u.LogonName, 29));
  left(4, PadRight(u.CallingFrom, 29));
  left(5, PadRight(Masked(u.Password), 14));
  left(6, PadRight(u.LastTimeOn, 14));
  left(7, PadRight(u.PhoneNumber, 12));
  left(8, PadRight(u.Birthdate, 8));
  left(9, number(u.UserSecurity, 4));
  left(10, number(u.Uploads, 4));
  left(11, number(u.Downloads, 4));
  left(12, number(u.TotalUploadK, 5));
  left(13, number(u.TotalDownloadK, 5));
  left(14, number(u.TimesOn, 5));
  left(15, number(u.TimeLeftToday, 5));
  left(16, number(u.LastMessageConference, 4));
  left(17, number(u.LastFileArea, 4));
  left(19, PadRight(u.FirstLogOn, 8));
  left(20, PadRight(util::DateText(u.Subscription), 30));
  left(21, number(u.MessagesLeft, 5));
  right(2, PadRight(u.PrivFile, 12));
  right(3, PadRight(u.QwkBbsId, 8));
  right(4, YesNoText(u.AllowPurge));
  right(5, YesNoText(u.BadLastOff));
  right(6, YesNoText(u.ScrollBack));
  right(7, YesNoText(u.ExpertFlag));
  right(8, YesNoText(u.LockedOut));
  right(9, YesNoText(u.UserDeleted));
  right(10, number(u.LineLength, 4));
  right(11, number(u.PageLength, 4));
  right(12, number(u.OnToday, 4));
  right(13, number(u.Illegal, 4));
  right(14, number(u.DownloadsToday, 4));
  right(15, number(u.ForeColor, 4));
  right(16, number(u.FreeDownloadsToday, 4));
  right(17, number(u.ChatsAllowed, 4));
  right(18, number(u.ChatsToday, 4));
  right(19, number(u.DownloadBytes, 11));
  right(20, PadRight(u.NewFilesCheck, 8));
  right(21, number(u.OrgSecurity, 4));
  GotoXY(1, 22);
  ClearToEndOfLine();
  SetForeground(S().ColorSpec);
  SendText("SELECT: [X=Exit]? ");
}

// Every prompt reuses row 22, cleared first, where the "SELECT" line sits.
void Prompt(const std::string& text) {
  GotoXY(1, 22);
  ClearToEndOfLine();
  SendText(text);
}

void Subscription() {
  msgbase::HostUser& u = User();
  Prompt("Clear Subscription Date? ");
  // No is the default answer. A yes stores 0 as the subscription date and skips the date prompts.
  if (AskYesNo(false)) {
    u.Subscription = 0;
    return;
  }
  if (Term.SessionEnded) return;
  int year = 0, month = 0, day = 0;
  // The stored date is unpacked into `y`, `m` and `d`, which the three range prompts then take in.
  util::UnpackDate(u.Subscription, year, month, day);
  std::uint16_t y = static_cast<std::uint16_t>(year), m = static_cast<std::uint16_t>(month),
                d = static_cast<std::uint16_t>(day);
  Prompt("SUBSCRIPTION - Year: ");
  AskNumberInRange(y, 1980, 2100, 4);
  SendText("  Month: ");
  AskNumberInRange(m, 1, 12, 2);
  SendText("  Day: ");
  AskNumberInRange(d, 1, 31, 2);
  Prompt(FormatThousands(m) + "/" + FormatThousands(d) + "/" + FormatThousands(y) + " is this correct? ");
  // The date is packed and stored only on a yes; a no keeps the old date.
  if (AskYesNo(true)) u.Subscription = util::PackDate(y, m, d);
}

}  // namespace

void EditHostUser(const std::string& name) {
  // The same refusal as the queue list gives, for a menu-extension session asking for the drop
  // file's own caller's record.
  if (session::Session.MenuExtension && util::UpperCase(name) == util::UpperCase(Drop.UserName)) {
    ClearScreen();
    SendLine(session::MenuExtensionRefusal);
    NewLine();
    SendLine("To correctly edit your SF USER record, you need to execute VOREK");
    SendLine("from the DOORS menu.  If you can not locate VOREK in the DOORS menu");
    SendLine("please notify your sysop of the problem.");
    PressEnter();
    return;
  }
  // Without the node file nothing can be located, and the function returns with nothing shown.
  if (!config::NodeFileRead) return;
  // The profile keeps the name as the caller's ProperName; the host's file
  // may spell it in another case.
  std::int32_t n = msgbase::FindHostUser(name);
  if (n < 0) n = msgbase::FindHostUserIgnoringCase(name);
  if (n < 0) {
    util::ClearFileError();
    PromptArea();
    SendLine("There is no host user record for " + name + ".");
    PressEnter();
    return;
  }
  // The caller's own record is read afresh when the editor ends: what the
  // session changed in it goes to the file first.
  if (users::Profiles.HostUserLoaded) msgbase::WriteBackHostUser(Drop.UserNumber);
  // This replaces `CurrentHostUser` with record `n`, which is why the caller's own loaded record
  // was written back just before.
  msgbase::ReadHostUser(n);
  // `screen` redraws the labels and `values` the values; both start true. `leave` is set only by
  // X.
  bool screen = true, values = true, leave = false;
  while (!leave && !Term.SessionEnded) {
    if (screen) ShowHostUserScreen();
    if (values) ShowHostUserValues(n);
    screen = values = false;
    std::uint8_t key = 0;
    while (key == 0 && !Term.SessionEnded) {
      WaitForKey();
      key = GetHotKey("QFPS!@ZLDX\xE0\x16");
    }
    if (Term.SessionEnded) break;
    msgbase::HostUser& u = User();
    switch (key) {
      // Both non-letter keys in the hot-key set show the same help file; afterwards everything is
      // redrawn, since the help text covered the screen.
      case 0x16:
      case 0xE0:
        session::ShowHelpFile("ZOT-USER");
        screen = values = true;
        break;
      case 'F':
        Prompt("Calling From: ");
        // The field is edited in place, up to 30 characters; the last argument is false, so it is
        // not typed hidden.
        InputTextMixed(u.CallingFrom, 30, false);
        SetBackground(0);
        values = true;
        break;
      case 'P': {
        // Typed hidden, into an empty field: the old one is never shown.
        Prompt("New Password: ");
        std::string password;
        InputTextMixed(password, 14, true);
        SetBackground(0);
        // An empty entry keeps the old password, so a password can be replaced but not cleared
        // here.
        if (!password.empty()) u.Password = password;
        values = true;
        break;
      }
      case 'S':
        Prompt("New Security Level: ");
        // Security is limited to 0 through 1000, entered in at most four digits.
        AskNumberInRange(u.UserSecurity, 0, 1000, 4);
        values = true;
        break;
      case '!':
        Subscription();
        values = true;
        break;
      case '@':
        Prompt("QWK BBS ID: ");
        InputText(u.QwkBbsId, 8, false);
        SetBackground(0);
        values = true;
        break;
      case 'Z':
        // Each of Z, L and D flips its flag at once, with no question asked.
        u.AllowPurge = !u.AllowPurge;
        values = true;
        break;
      case 'L':
        u.LockedOut = !u.LockedOut;
        values = true;
        break;
      case 'D':
        u.UserDeleted = !u.UserDeleted;
        values = true;
        break;
      case 'Q':
        SendText("--Use the QueueMatrix? ");
        // Either queue screen edits `u` in place, so its changes are saved or dropped together
        // with the rest by the final question.
        if (AskYesNo(false)) conferences::AlterQueueMatrix(u);
        else conferences::AlterQueueList(u);
        screen = values = true;
        break;
      case 'X':
        leave = true;
        break;
      default:
        break;
    }
  }
  GotoXY(1, 22);
  ClearToEndOfLine();
  SendText("Save Changes to this user? ");
  // Yes is the default answer; record `n` is written from the edited in-memory copy.
  if (AskYesNo(true)) msgbase::WriteHostUser(n);
  // Afterwards the caller's own record is read from the file again. If the sysop edited his own
  // record and answered no, the file's version is the one that comes back.
  msgbase::ReadHostUser(Drop.UserNumber);
}

}  // namespace host
