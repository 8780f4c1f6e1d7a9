// The screens around USERS.ZOT: finding or registering the caller, looking
// a user up, the caller's taglines for the quote box, showing a user's text
// file. The file itself is profile_file.cpp.
#include "users/profile_screens.h"

#include "config/configuration.h"
#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/message_base.h"
#include "platform/dos_files.h"
#include "terminal/prompts.h"
#include "terminal/terminal.h"
#include "users/profile_file.h"
#include "util/text.h"

namespace users {

namespace {

// query is compared against the upper-cased text, so it matches only where its own letters are
// upper case; an empty field never matches.
bool Contains(const std::string& text, const std::string& query) {
  return !text.empty() && util::UpperCase(text).find(query) != std::string::npos;
}

}  // namespace

void LocateProfile(const std::string& name) {
  using terminal::SendText;
  terminal::SetForeground(config::Settings.ColorMain);
  SendText("-- Locating ZOT User Record...");
  // A negative Index means that no record was found.
  ProfileLookup found = LookUpProfile(name);
  if (found.FileBuilt) SendText("Building file...");
  Profiles.CurrentProfile = found.Profile;
  Profiles.CurrentProfileIndex = found.Index;

  // A first-time caller is registered here, and the record is written before the host record is
  // read.
  if (Profiles.CurrentProfileIndex < 0) {
    UserProfile& p = Profiles.CurrentProfile;
    SendText("Creating New Record...");
    terminal::NewLine();
    terminal::NewLine();
    SendText("VOREK:: Are you Male or Female? ");
    p.Sex = terminal::AskMaleFemale();
    if (config::Settings.AllowAlias) {
      SendText("VOREK:: Do you wish to have an alias on file (for future use)? ");
      if (terminal::AskYesNo(false)) {
        for (;;) {
          SendText("VOREK:: Enter the alias you wish to use: ");
          terminal::InputTextMixed(p.Alias, 30, false);
          terminal::SetBackground(0);
          util::ProperName(p.Alias);
          terminal::NewLine();
          // Loops until the alias is free; ProperName sets its case before the check.
          if (!AliasInUse(p.Alias)) break;
          if (terminal::Term.SessionEnded) {
            p.Alias.clear();  // a refused alias is never saved, whatever ends the prompt
            break;
          }
          terminal::SetForeground(config::Settings.ColorHigh);
          terminal::SendLine("VOREK:: That name is already in use, please select another.");
          terminal::SetForeground(config::Settings.ColorMain);
        }
      }
    }
    SendText("Saving New Record...");
    // The new record's index replaces the negative one.
    Profiles.CurrentProfileIndex = WriteNewProfile(p);
  }
  terminal::SendLine("Done!");
  // The host record is read only when the node file was read.
  if (config::NodeFileRead) {
    SendText("-- Loading SF User Record...");
    LoadCallersHostRecord();
    terminal::SendLine("Done!");
  }
  terminal::NewLine();
}

bool FindUser(std::string& query) {
  terminal::SetForeground(config::Settings.ColorMain);
  terminal::SendLine("Scanning records for a match...");
  terminal::SaveCursor();
  // Reset first, so a profile located by an earlier search never counts for this one.
  Profiles.LocatedProfileIndex = -1;
  std::string offer;
  bool asked = false;
  // Offers one candidate on the saved cursor line, overwriting the previous offer. A yes sets the
  // located index, which stops the scan.
  auto ask = [&](const std::string& candidate, std::int32_t index, util::ConstBytes raw) {
    offer = candidate;
    asked = true;
    terminal::SetForeground(config::Settings.ColorMain);
    terminal::RestoreCursor();
    terminal::ClearToEndOfLine();
    terminal::SendText("Do you mean \"" + candidate + "\"? ");
    if (terminal::AskYesNo(true)) {
      Profiles.LocatedProfileIndex = index;
      Profiles.LocatedProfile = DecodeProfile(raw);
    }
  };
  VisitProfileRecords([&](std::int32_t index, util::ConstBytes raw) {
    if (terminal::Term.SessionEnded) return false;
    std::string name = ProfileNameField(raw), alias = ProfileAliasField(raw);
    bool nameHit = Contains(name, query);
    bool aliasHit = Contains(alias, query);
    // The alias is offered before the name; the name of the same record is offered only when the
    // alias was declined.
    if (aliasHit) ask(alias, index, raw);
    if (nameHit && Profiles.LocatedProfileIndex < 0) ask(name, index, raw);
    // Returning false ends VisitProfileRecords: after a yes, or when the session ends.
    return Profiles.LocatedProfileIndex < 0;
  });
  if (Profiles.LocatedProfileIndex < 0) {
    terminal::RestoreCursor();
    terminal::ClearToEndOfLine();
    terminal::SendLine("Unable to make a satisfactory match!");
  }
  // query becomes the last name offered, even when it was declined, so a caller can tell an alias
  // hit from a name hit. Example: "JO" accepted as the alias "Jojo" leaves query as "Jojo".
  if (asked) query = offer;
  return Profiles.LocatedProfileIndex >= 0;
}

bool ShowTextFile(const std::string& path) {
  std::vector<std::string> lines;
  if (msgbase::OpenSharedText(path, lines) != platform::DosOk) return false;
  const host::DropInfo& d = host::Drop;
  int count = 0;
  for (const std::string& fullLine : lines) {
    if (terminal::Term.SessionEnded) break;
    std::string out;
    // Each line is cut to util::MaxTextLength before the codes are replaced, so a line with
    // substitutions can come out longer.
    for (char c : fullLine.substr(0, util::MaxTextLength)) {
      switch (static_cast<unsigned char>(c)) {
        case 0x04: out += d.FirstName; break;
        case 0x06: out += d.City; break;
        case 0x11: out += util::IntText(d.ExtraMinutes); break;
        case 0x12: out += d.Field31; break;
        // Hosts keep the caller's password in drop-file line 3: a text file
        // anybody can write must never show it, so this code shows nothing.
        case 0x14: break;
        case 0x16: out += d.UserName; break;
        case 0x19: out += util::IntText(d.SecurityLevel); break;
        default: out += c; break;
      }
    }
    terminal::SendRaw(out);
    terminal::NewLine();
    if (++count % 22 == 0) terminal::PressEnter();
  }
  terminal::SendLine("** End of File **");
  terminal::PressEnter();
  return true;
}

}  // namespace users
