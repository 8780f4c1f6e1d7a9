// The personal information screen, user browsing and the host user editor,
// driven in-process on real files.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/terminal_fixture.h"
#include "config/configuration.h"
#include "host/host_user_editor.h"
#include "msgbase/message_base.h"
#include "session/session_state.h"
#include "support/temp_dir.h"
#include "users/profile_editor.h"
#include "users/profile_file.h"
#include "users/user_browser.h"
#include "util/dates.h"
#include "util/name_hash.h"
#include "util/program_end.h"
#include "writer/header_view.h"

namespace {

using namespace users;
using testsupport::ReadFile;
using testsupport::WriteFile;

class UserScreens : public TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    util::ClearFileError();
    msgbase::InitRecordCaches();
    session::Session = session::SessionState{};
    config::NetNames.clear();
    config::Settings.CommonDirectory = dir_.Path().string();
    Profiles = ProfileState{};
    PrepareProfileFile();
    host::Drop.UserName = "Ann Lee";
    host::Drop.City = "Oslo";
    host::Drop.SecurityLevel = 10;
    host::Drop.UserNumber = 0;
    UserProfile ann = NewProfile("Ann Lee");
    UserProfile bob = NewProfile("Bob Jones");
    bob.Alias = "Nightowl";
    bob.OneLiner = "Up late.";
    bob.Sex = 'M';
    WriteProfiles({ann, bob});
    Profiles.CurrentProfile = ann;
    Profiles.CurrentProfileIndex = 0;
    WriteHostUsers({"Ann Lee", "Bob Jones"});
    config::NodeFileRead = true;
    msgbase::SelectHostUserFile(dir_.Path().string() + "/SFUSERS");
    msgbase::ReadHostUser(0);
  }
  void TearDown() override {
    TerminalTest::TearDown();
    config::NodeFileRead = false;
    util::ClearFileError();
  }
  void WriteProfiles(std::vector<UserProfile> profiles) {
    std::string bytes;
    for (UserProfile& p : profiles) {
      EncodeProfile(p);
      bytes.append(reinterpret_cast<const char*>(p.Raw.data()), p.Raw.size());
    }
    WriteFile(dir_ / "USERS.ZOT", bytes);
  }
  void WriteHostUsers(const std::vector<std::string>& names) {
    std::string dat, ptr;
    for (const std::string& name : names) {
      msgbase::HostUser u;
      u.LogonName = name;
      u.Password = "SECRETPW";
      u.UserSecurity = 20;
      msgbase::EncodeHostUser(u);
      dat.append(reinterpret_cast<const char*>(u.Raw.data()), u.Raw.size());
      std::string entry(31, '\0');
      entry[0] = static_cast<char>(name.size());
      entry.replace(1, name.size(), name);
      ptr += entry;
    }
    WriteFile(dir_ / "SFUSERS.DAT", dat);
    WriteFile(dir_ / "SFUSERS.PTR", ptr);
  }
  UserProfile OnDisk(std::size_t index) {
    std::string file = ReadFile(dir_ / "USERS.ZOT");
    return DecodeProfile(std::as_bytes(std::span(file.data() + index * 512, 512)));
  }
  msgbase::HostUser HostOnDisk(std::size_t index) {
    std::string file = ReadFile(dir_ / "SFUSERS.DAT");
    return msgbase::DecodeHostUser(std::as_bytes(std::span(file.data() + index * 315, 315)));
  }
  std::string Bio(const std::string& name, const std::string& prefix) {
    std::filesystem::create_directories(dir_.Path() / "ZOTUSER.BIO");
    return dir_ / ("ZOTUSER.BIO/" + prefix + util::NameHash(name) + ".ZOT");
  }
  testsupport::TempDir dir_;
};

TEST_F(UserScreens, ProfileFieldsAndTheAliasRules) {
  UserProfile& me = Profiles.CurrentProfile;
  line_.Type("a" "nightowl\r" "\x05" "Ann L\r" "3" "Third tag\r" "p" "Hello all\r" "q");
  EditProfile(me, 0);
  EXPECT_EQ(me.Alias, "Ann L");  // Bob's alias was refused, in any case
  EXPECT_EQ(me.Tagline[2], "Third tag");
  EXPECT_EQ(me.OneLiner, "Hello all");
  EXPECT_EQ(OnDisk(0).Alias, "Ann L");  // saved on leaving
  EXPECT_EQ(LocalRow(3).substr(58, 7), util::NameHash("Ann Lee"));  // the ZOTID: the name's hash
  EXPECT_EQ(line_.Take().find("Enter a group"), std::string::npos);

  line_.Type("a" "g" "s" "q");  // with an alias, "A" does nothing; "G" and "S" are the sysop's
  EditProfile(me, 0);
  EXPECT_EQ(me.Alias, "Ann L");
  EXPECT_EQ(line_.Take().find("Enter an alias"), std::string::npos);
  EXPECT_EQ(LocalRow(3).substr(58, 7), util::NameHash("Ann Lee"));  // unchanged by the alias
}

// "K" has the caller asked to check his spelling before saving: kept in his
// own spelling file beside his taglines (his own words in it stay), shown
// on the screen, and turned off again.
TEST_F(UserScreens, CheckSpellingBeforeSavingIsTheCallersChoice) {
  UserProfile& me = Profiles.CurrentProfile;
  const std::string file = dir_ / ("ZOTUSER.BIO/" + util::NameHash("Ann Lee") + ".SPL");
  WriteFile(file, "vorekism\r\n");
  line_.Type("k" "y" "q");
  EditProfile(me, 0);
  EXPECT_EQ(ReadFile(file), "ask.before.saving=yes\r\nvorekism\r\n");
  EXPECT_EQ(LocalRow(9).substr(0, 38), "<K> Check spelling before saving: Yes!");
  line_.Type("k" "n" "q");
  EditProfile(me, 0);
  EXPECT_EQ(ReadFile(file), "ask.before.saving=no\r\nvorekism\r\n");
}

TEST_F(UserScreens, SysopEditsAnotherUser) {
  host::Drop.SecurityLevel = 999;
  UserProfile bob = OnDisk(1);
  // Re-entering his present alias is refused too: the test compares with
  // the sysop's own name. An empty alias ends the prompt.
  line_.Type("a" "\x05" "Nightowl\r" "\x05\r" "@" "y" "g" "\x05" "night crew\r" "q");
  EditProfile(bob, 1);
  EXPECT_EQ(bob.Alias, "");
  EXPECT_TRUE(bob.Adult);
  EXPECT_EQ(bob.Group, "Night Crew");
  EXPECT_EQ(OnDisk(1).Group, "Night Crew");
  EXPECT_EQ(LocalRow(18), "<U> Edit Spitfire Userfile");
}

// A caller types another user's alias, is asked again, and hangs up (here:
// no more keys, the idle limit ends the session): the refused alias is
// never saved.
TEST_F(UserScreens, ARefusedAliasIsNeverSaved) {
  UserProfile& me = Profiles.CurrentProfile;
  line_.Type("a" "nightowl\r");
  EditProfile(me, 0);
  EXPECT_TRUE(terminal::Term.SessionEnded);
  EXPECT_EQ(me.Alias, "");
  EXPECT_EQ(OnDisk(0).Alias, "");
}

// A sysop who edits his own profile through user browsing: the session's
// write-back at its end keeps that change.
TEST_F(UserScreens, OwnProfileEditedThroughBrowsingStays) {
  host::Drop.SecurityLevel = 999;
  UserProfile mine = OnDisk(0);  // found by browsing: the same record
  line_.Type("p" "Edited by browsing\r" "q");
  EditProfile(mine, 0);
  ASSERT_EQ(OnDisk(0).OneLiner, "Edited by browsing");
  Profiles.CurrentProfile.Sessions = 7;  // what the session itself changed
  SaveProfile(Profiles.CurrentProfile, Profiles.CurrentProfileIndex);
  EXPECT_EQ(OnDisk(0).OneLiner, "Edited by browsing");
  EXPECT_EQ(OnDisk(0).Sessions, 7);
}

TEST_F(UserScreens, SessionEndingInsideStillSaves) {
  UserProfile& me = Profiles.CurrentProfile;
  line_.Type("p" "unsaved?\r");
  EditProfile(me, 0);  // no more keys: the idle limit ends the session
  EXPECT_TRUE(terminal::Term.SessionEnded);
  EXPECT_EQ(OnDisk(0).OneLiner, "unsaved?");
}

TEST_F(UserScreens, BrowsingByAliasKeepsTheNameHidden) {
  WriteFile(Bio("Bob Jones", ""), "Bob's own story\r\n");
  WriteFile(Bio("Bob Jones", "!"), "The owl's story\r\n");
  WriteFile(Bio("Bob Jones", "@"), "For adults\r\n");
  line_.Type("owl\r" "y" "y" "2" "\r");
  BrowseUsers();
  std::string sent = line_.Take();
  EXPECT_NE(sent.find("This person prefers to remain anonymous."), std::string::npos);
  EXPECT_EQ(sent.find("also known as"), std::string::npos);
  EXPECT_EQ(sent.find("Bob Jones"), std::string::npos);  // never his name
  EXPECT_NE(sent.find("<2> \"Nightowl\" bio on file."), std::string::npos);
  EXPECT_EQ(sent.find("<1>"), std::string::npos);
  EXPECT_EQ(sent.find("<3>"), std::string::npos);  // she has no adult access
  EXPECT_NE(sent.find("Last on: Never!  Last ZOT Post: Never!"), std::string::npos);
  EXPECT_NE(sent.find("His thoughts are, \""), std::string::npos);
  EXPECT_NE(sent.find("The owl's story"), std::string::npos);

  // A sysop sees the name, every bio (the adult one only between adults),
  // and may edit the user.
  host::Drop.SecurityLevel = 999;
  Profiles.CurrentProfile.Adult = true;
  UserProfile bob = OnDisk(1);
  bob.Adult = true;
  WriteProfiles({Profiles.CurrentProfile, bob});
  line_.Type("owl\r" "y" "n" "n");
  BrowseUsers();
  sent = line_.Take();
  EXPECT_NE(sent.find("This user is also known as: Bob Jones"), std::string::npos);
  EXPECT_NE(sent.find("This person prefers to remain anonymous."), std::string::npos);
  EXPECT_NE(sent.find("<1> \"Bob Jones\" bio on file."), std::string::npos);
  EXPECT_NE(sent.find("<3> \"Adult\" bio on file."), std::string::npos);
  EXPECT_NE(sent.find("Would you like to edit this user? "), std::string::npos);
}

TEST_F(UserScreens, NoBiosOnFile) {
  line_.Type("bob\r" "y" "\r");
  BrowseUsers();
  std::string sent = line_.Take();
  EXPECT_NE(sent.find("No bio's on file."), std::string::npos);
  EXPECT_EQ(sent.find("Would you like to edit"), std::string::npos);
}

TEST_F(UserScreens, HostUserEditorNeverShowsThePassword) {
  host::Drop.SecurityLevel = 999;
  line_.Type("p" "NEWPASS\r" "x" "y");
  host::EditHostUser("Bob Jones");
  std::string sent = line_.Take();
  EXPECT_EQ(sent.find("SECRETPW"), std::string::npos);
  EXPECT_EQ(sent.find("NEWPASS"), std::string::npos);  // typed hidden
  for (int y = 1; y <= 25; ++y) EXPECT_EQ(terminal::RowText(y).find("SECRETPW"), std::string::npos);
  EXPECT_NE(sent.find("********"), std::string::npos);
  EXPECT_EQ(HostOnDisk(1).Password, "NEWPASS");
  EXPECT_EQ(msgbase::MessageBase.CurrentHostUser.LogonName, "Ann Lee");  // her own record again
}

// The profile keeps the ProperName; the host's file may spell the name in
// capitals. A name without a host record is said so.
TEST_F(UserScreens, HostUserEditorFindsTheNameInAnyCase) {
  WriteHostUsers({"ANN LEE", "BOB JONES"});
  host::Drop.SecurityLevel = 999;
  line_.Type("s" "\x05" "77\r" "x" "y");
  host::EditHostUser("Bob Jones");
  EXPECT_EQ(HostOnDisk(1).UserSecurity, 77);
  line_.Type("\r");
  host::EditHostUser("Nobody Here");
  EXPECT_NE(line_.Take().find("There is no host user record for Nobody Here."), std::string::npos);
  EXPECT_EQ(util::PendingFileError(), 0);
}

TEST_F(UserScreens, HostUserEditorValues) {
  host::Drop.SecurityLevel = 999;
  std::string before = ReadFile(dir_ / "SFUSERS.DAT");
  line_.Type("s" "1001\r" "\x05" "55\r" "!" "n" "\x05" "1995\r" "\x05" "5\r" "\x05" "12\r" "y" "z" "x" "n");
  host::EditHostUser("Bob Jones");
  std::string sent = line_.Take();
  EXPECT_NE(sent.find("5/12/1,995 is this correct? "), std::string::npos);
  EXPECT_NE(sent.find("05/12/1995"), std::string::npos);
  EXPECT_EQ(ReadFile(dir_ / "SFUSERS.DAT"), before);  // "X", then No

  line_.Type("s" "\x05" "55\r" "!" "n" "\x05" "1995\r" "\x05" "5\r" "\x05" "12\r" "y" "x" "y");
  host::EditHostUser("Bob Jones");
  msgbase::HostUser bob = HostOnDisk(1);
  EXPECT_EQ(bob.UserSecurity, 55);
  int year = 0, month = 0, day = 0;
  util::UnpackDate(bob.Subscription, year, month, day);
  EXPECT_EQ(bob.Subscription >> 25, 15u);  // 1995 - 1980
  EXPECT_EQ(month, 5);
  EXPECT_EQ(day, 12);

  line_.Type("!" "y" "x" "y");
  host::EditHostUser("Bob Jones");
  EXPECT_EQ(HostOnDisk(1).Subscription, 0u);
  EXPECT_NE(line_.Take().find("Never!"), std::string::npos);
}

TEST_F(UserScreens, HeaderViewChangesNothing) {
  msgbase::MessageHeader& h = msgbase::MessageBase.CurrentHeader;
  h = msgbase::MessageHeader{};
  h.To = "All";
  h.From = "Bob Jones";
  h.Subject = "A subject";
  h.MessageNumber = 42;
  h.Deleted = true;
  msgbase::EncodeHeader(h);
  auto raw = h.Raw;
  line_.Type("d" "\r");
  writer::ShowHeaderEditor();
  EXPECT_EQ(h.Raw, raw);
  EXPECT_TRUE(h.Deleted);
  EXPECT_EQ(LocalRow(10).substr(0, 20), "[T] - To Who...: All");
  EXPECT_EQ(LocalRow(17).substr(0, 19), "[#] - Message# : 42");
  EXPECT_EQ(LocalRow(10).substr(49, 22), "[D] - Deleted  : Yes!");
}

}  // namespace
