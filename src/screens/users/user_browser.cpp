// User browsing.
#include "users/user_browser.h"

#include "config/settings.h"
#include "terminal/prompts.h"
#include "terminal/terminal.h"
#include "users/profile_editor.h"
#include "users/profile_file.h"
#include "users/profile_screens.h"
#include "util/dates.h"
#include "util/text.h"
#include "session/session_state.h"

namespace users {

namespace {

using namespace terminal;

const config::SettingsRecord& S() { return config::Settings; }

}  // namespace

void BrowseUsers() {
  PromptArea();
  SendText("Enter person to locate: ");
  std::string query;
  InputText(query, 30, false);
  SetBackground(0);
  // An empty entry or the end of the session returns before any search.
  if (query.empty() || Term.SessionEnded) return;
  NewLine();
  if (!FindUser(query)) return;
  const UserProfile& u = Profiles.LocatedProfile;
  const bool sysop = session::IsSysop();
  // FindUser left the offered name in query, so equality with the alias tells that the user was
  // found by alias.
  const bool byAlias = query == u.Alias;
  SetForeground(S().ColorMain);
  // The other name is shown only when the user linked the two, or to a sysop.
  if (u.LinkAlias || sysop) {
    SendText("This user is also known as: ");
    SendLine(byAlias ? u.Name : u.Alias);
  }
  // Shown for any unlinked user, even to a sysop who was just shown the other name.
  if (!u.LinkAlias) SendLine("This person prefers to remain anonymous.");
  // A sysop sees the date and time, others the date only.
  auto when = [sysop](std::uint32_t value) { return sysop ? util::DateTimeText(value) : util::DateText(value); };
  SendLine("Last on: " + when(u.LastOn) + "  Last ZOT Post: " + when(u.LastPost));
  NewLine();
  // Any Sex other than 'F' reads as male.
  const bool her = u.Sex == 'F';
  if (!u.OneLiner.empty()) {
    SendText(her ? "Her thoughts are, \"" : "His thoughts are, \"");
    SetForeground(S().ColorText);
    SendText(u.OneLiner);
    SetForeground(S().ColorMain);
    SendLine("\"");
    NewLine();
  }
  SendText("Checking ");
  SendText(her ? "her" : "his");
  SendLine(" user bio files...");
  SetForeground(S().ColorProb);

  const std::string userBio = UserFilePath(u.Name, "", ".ZOT");
  const std::string aliasBio = UserFilePath(u.Name, "!", ".ZOT");
  const std::string adultBio = UserFilePath(u.Name, "@", ".ZOT");
  // choices starts with "X" so that X always exits; more than one character means at least one bio
  // is listed.
  std::string choices = "X";
  // The user bio is hidden only from a non-sysop who found an unlinked user by alias; the alias
  // bio is hidden only from one who found an unlinked user by name.
  if (util::FileExists(userBio) && (!byAlias || u.LinkAlias || sysop)) {
    SendLine("<1> \"" + u.Name + "\" bio on file.");
    choices += '1';
  }
  if (util::FileExists(aliasBio) && (byAlias || u.LinkAlias || sysop)) {
    SendLine("<2> \"" + u.Alias + "\" bio on file.");
    choices += '2';
  }
  // Adult text only between two adults, whoever asks.
  if (util::FileExists(adultBio) && Profiles.CurrentProfile.Adult && u.Adult) {
    SendLine("<3> \"Adult\" bio on file.");
    choices += '3';
  }
  SetForeground(S().ColorMain);
  if (choices.size() > 1) {
    SendText("Do you wish to see a bio? ");
    if (AskYesNo(true)) {
      SendText("Select a bio to view [X=Exit]: ");
      std::uint8_t key = 0;
      // X or the end of the session leaves path empty, so only the cleared screen and its title
      // bar are shown.
      while (key == 0 && !Term.SessionEnded) {
        WaitForKey();
        key = GetHotKey(choices);
      }
      ClearScreen();
      SetBackground(S().ColorBack1);
      ClearToEndOfLine();
      std::string path;
      SetForeground(S().ColorFore1);
      if (key == '1') {
        SendLine("Bio for \"" + u.Name + "\"");
        path = userBio;
      } else if (key == '2') {
        SendLine("Bio for \"" + u.Alias + "\"");
        path = aliasBio;
      } else if (key == '3') {
        SendLine("Adult Bio");
        path = adultBio;
      }
      if (!path.empty()) {
        SetBackground(0);
        SetForeground(S().ColorMain);
        ShowTextFile(path);
      }
    }
  } else {
    SendLine("No bio's on file.");
    PressEnter();
  }
  if (sysop && !Term.SessionEnded) {
    SetForeground(S().ColorText);
    SendText("Would you like to edit this user? ");
    // A sysop edits the located profile in place, and EditProfile saves it at its record index.
    if (AskYesNo(true)) EditProfile(Profiles.LocatedProfile, Profiles.LocatedProfileIndex);
  }
}

}  // namespace users
