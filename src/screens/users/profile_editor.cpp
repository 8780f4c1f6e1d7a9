// The personal information screen.
#include "users/profile_editor.h"

#include "config/settings.h"
#include "host/host_user_editor.h"
#include "session/help_files.h"
#include "terminal/local_console.h"
#include "terminal/prompts.h"
#include "terminal/terminal.h"
#include "users/word_list.h"
#include "util/name_hash.h"
#include "util/text.h"
#include "writer/editor.h"
#include "session/session_state.h"

namespace users {

namespace {

using namespace terminal;
using util::PadRight;

// Returns a reference to config::Settings, read at each use.
const config::SettingsRecord& S() { return config::Settings; }

void ShowEditorMenu(bool sysop) {
  ClearScreen();
  SetBackground(S().ColorBack1);
  SetForeground(S().ColorFore1);
  SendLine("User Editor: ");
  SetBackground(0);
  SetForeground(S().ColorMain);
  const std::string blanks = util::Spaces(30);
  // Sysop-only rows become empty strings rather than being dropped, so a non-sysop's screen keeps
  // every row and field on the same line.
  const std::vector<std::string> rows = {
      "",
      "    User Name: " + blanks + "     ZOTID: ",
      "<A>     Alias: " + blanks + "     <L>ink Alias: ",
      (sysop ? "<G>     Group: " : "        Group: ") + blanks,
      "",
      sysop ? "<S>   Sex:                            <Z>ignature Edit" : "      Sex:      ",
      sysop ? "<@> Adult:      " : "    Adult:      ",
      "<K> Check spelling before saving: ",
      "<1> Tagline 1: ",
      "<2> Tagline 2: ",
      "<3> Tagline 3: ",
      "<4> Tagline 4: ",
      "<5> Tagline 5: ",
      sysop ? "<T> Extended Tagline Listing" : "",
      "<P> Personal Information One-Liner to share with other users: ",
      "",
      sysop ? "<U> Edit Spitfire Userfile" : "",
      sysop ? "<E> Edit extended Biography on user (self) or alias."
            : "<E> Edit extended Biography on self or alias.",
      "<Q> Quit to main.",
  };
  for (const std::string& row : rows) {
    if (row.empty()) NewLine();
    else SendLine(row);
  }
  SetBackground(S().ColorBack1);
  SetForeground(S().ColorFore1);
  SendText("Enter Command: ");
  SetBackground(0);
}

void ShowProfileFields(const UserProfile& p) {
  SetForeground(S().ColorHigh);
  auto at = [](int x, int y, const std::string& text) {
    GotoXY(x, y);
    SendText(text);
  };
  // Names are padded to 30 and taglines to 50, so a shorter new value blanks the tail of the old
  // one.
  at(16, 3, PadRight(p.Name, 30));
  // The ZOTID is computed from the name by util::NameHash on each draw.
  at(59, 3, util::NameHash(p.Name));
  at(16, 4, PadRight(p.Alias, 30));
  at(16, 5, PadRight(p.Group, 30));
  at(65, 4, YesNoText(p.LinkAlias));
  at(12, 7, std::string(1, p.Sex));
  at(12, 8, YesNoText(p.Adult));
  // The spelling choice is read from its own store, not from the profile, so it shows what
  // SetAskBeforeSaving last saved.
  at(35, 9, YesNoText(users::LoadSpellingChoices(p.Name).AskBeforeSaving));
  for (int i = 0; i < 5; ++i) at(16, 10 + i, PadRight(p.Tagline[static_cast<std::size_t>(i)], 50));
  at(5, 17, PadRight("\"" + p.OneLiner + "\"", 65));
  GotoXY(1, 22);
  ClearToEndOfLine();
  GotoXY(17, 21);
  ClearToEndOfLine();
}

// A command's first line, after "Enter Command: "; its question or field
// comes on the line below.
void PromptLine(const std::string& text) {
  SetForeground(S().ColorMain);
  SendLine(text);
}

// menu is set only when an editor ran, since the editor covers the screen; Q or the end of the
// session leaves it as it was.
void BiographyChoice(UserProfile& p, bool& menu) {
  PromptLine("Edit extended user biography.");
  SendText("<1> User Bio  <2> Alias Bio  ");
  if (p.Adult) SendText("<3> Adult Bio  ");
  SendText("<Q> Quit");
  // The key 3 is accepted only for an adult profile, matching the choices shown above.
  std::string allowed = p.Adult ? "123Q" : "12Q";
  std::uint8_t key = 0;
  while (key == 0 && !Term.SessionEnded) {
    WaitForKey();
    key = GetHotKey(allowed);
  }
  switch (key) {
    case '1': EditUserFile(UserFileKind::UserBio, p); menu = true; break;
    case '2': EditUserFile(UserFileKind::AliasBio, p); menu = true; break;
    case '3': EditUserFile(UserFileKind::AdultBio, p); menu = true; break;
    default: break;  // Q: no menu to draw again
  }
}

}  // namespace

void EditUserFile(UserFileKind kind, const UserProfile& profile) {
  struct FileKind {
    const char* Prefix;
    const char* Extension;
    const char* To;
    const char* Subject;
  };
  // Indexed by UserFileKind, so the rows must stay in the enum's order. The three biographies
  // share .ZOT and differ only by prefix (none, "!" and "@"), which are the same paths the user
  // browser checks.
  static const FileKind Kinds[] = {
      {"", ".ZOT", "Extended Biography File", "User Bio"},
      {"!", ".ZOT", "Extended Biography File", "Alias Bio"},
      {"@", ".ZOT", "Extended Biography File", "Adult Bio"},
      {"", ".ZIG", "Zignature File", "Auto Signature"},
      {"", ".TAG", "Tagline File", "Extended Tagline List"},
  };
  const FileKind& k = Kinds[static_cast<int>(kind)];
  msgbase::MessageHeader header;
  // The header fields are cut to 30, 30 and 40 characters.
  header.From = profile.Name.substr(0, 30);
  header.To = std::string(k.To).substr(0, 30);
  header.Subject = std::string(k.Subject).substr(0, 40);
  std::uint8_t mode = writer::PlainFileMode;
  writer::RunEditor(header, UserFilePath(profile.Name, k.Prefix, k.Extension), mode);
}

void EditProfile(UserProfile& p, std::int32_t index) {
  // menu redraws the whole screen and fields only the values; both start true so the first pass
  // draws everything.
  bool menu = true, fields = true;
  std::uint8_t key = 0;
  do {
    bool sysop = session::IsSysop();
    if (menu) ShowEditorMenu(sysop);
    if (fields) ShowProfileFields(p);
    // Reset after drawing, so each command must ask again for what it changed.
    menu = fields = false;
    WaitForKey();
    if (Term.SessionEnded) break;
    key = ReadKey();
    if (key == 0 && LastKeyWasExtended()) {
      // Insert is the help key; other extended keys are ignored.
      key = ReadScanCode() == 0x52 ? 224 : 0;
    }
    // Folded after the extended-key mapping; the help code 224 is outside 'a' to 'z' and is left
    // as it is.
    if (key >= 'a' && key <= 'z') key = static_cast<std::uint8_t>(key - 'a' + 'A');
    switch (key) {
      case '1': case '2': case '3': case '4': case '5': {
        PromptLine("Enter a pre-defined tagline.");
        SendText(std::string(1, static_cast<char>(key)) + "> ");
        // key - '1' maps keys 1 to 5 onto Tagline[0] to Tagline[4]; input is held to 49
        // characters.
        InputTextMixed(p.Tagline[static_cast<std::size_t>(key - '1')], 49, false);
        SetBackground(0);
        fields = true;
        break;
      }
      case '@':
        // For a non-sysop, sysop-only keys do nothing and redraw nothing.
        if (!sysop) break;
        PromptLine("Adult Access.");
        SendText("Give this user adult access? ");
        p.Adult = AskYesNo(p.Adult);
        fields = true;
        break;
      case 'A':
        // A caller may set an alias only while he has none; a sysop may change it at any time.
        if (!sysop && !p.Alias.empty()) break;
        PromptLine("Enter an alias you wish to use. (Duplicates not allowed)");
        {
          const std::string before = p.Alias;
          do {
            GotoXY(1, 22);
            SendText(">");
            InputTextMixed(p.Alias, 30, false);
            util::ProperName(p.Alias);
            SetBackground(0);
          } while (AliasInUse(p.Alias) && !Term.SessionEnded);
          // A refused alias is never saved, whatever ends the prompt.
          if (p.Alias != before && AliasInUse(p.Alias)) p.Alias = before;
        }
        fields = true;
        break;
      case 'E':
        BiographyChoice(p, menu);
        fields = true;
        break;
      case 'G':
        if (!sysop) break;
        PromptLine("Enter a group you wish to use.");
        GotoXY(1, 22);
        SendText(">");
        InputTextMixed(p.Group, 30, false);
        util::ProperName(p.Group);
        SetBackground(0);
        fields = true;
        break;
      case 'L':
        PromptLine("Link Alias to User name for other users to see.");
        SendText("Should I link your Name to your Alias? ");
        p.LinkAlias = AskYesNo(p.LinkAlias);
        fields = true;
        break;
      case 'K': {
        PromptLine("Check the spelling of a message before it is saved.");
        SendText("Ask \"Check the spelling first?\" when saving? ");
        // Written only when the answer differs and the session is still up. The field is then
        // redrawn from the store, so after a failed save it still shows the old choice.
        const bool asked = users::LoadSpellingChoices(p.Name).AskBeforeSaving;
        const bool ask = AskYesNo(asked);
        if (!Term.SessionEnded && ask != asked) {
          if (users::SetAskBeforeSaving(p.Name, ask) != 0) {
            PromptLine("Your choice could not be saved; it stays as it was.");
            Chime();
          }
        }
        fields = true;
        break;
      }
      case 'P':
        PromptLine("Personal one-liner for other users.");
        SendText(">");
        InputTextMixed(p.OneLiner, 60, false);
        SetBackground(0);
        fields = true;
        break;
      case 'S':
        if (!sysop) break;
        PromptLine("Change Sex.");
        SendText("Male or Female? ");
        p.Sex = AskMaleFemale();
        fields = true;
        break;
      case 'T':
        // Narrow mode is set only around the tagline list and is cleared right after the editor
        // returns.
        writer::NarrowMode = true;
        EditUserFile(UserFileKind::Taglines, p);
        writer::ClearNarrowMode();
        fields = menu = true;
        break;
      case 'U':
        if (!sysop) break;
        SendText("Please wait...");
        // Edits the host's record for this profile's name.
        host::EditHostUser(p.Name);
        fields = menu = true;
        break;
      case 'Z':
        EditUserFile(UserFileKind::Signature, p);
        fields = menu = true;
        break;
      case 0x16:
      case 224:
        session::ShowHelpFile("ZOT-PERS");
        fields = menu = true;
        break;
      default:
        break;
    }
  } while (key != 'Q' && !Term.SessionEnded);
  // Every change above lives only in p until this single save at record index.
  SaveProfile(p, index);
}

}  // namespace users
