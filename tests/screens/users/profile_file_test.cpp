/*
 * Tests the user profile file. They cover the byte layout of its 512-byte records, finding or
 * creating the caller's record in USERS.ZOT, appends from several processes at once, the rules for
 * a free alias, the user search, text file display with codes and pauses, network names, tagline
 * files, and the fatal end when the file cannot be opened. The ProfileTest fixture points the
 * common directory at a fresh temporary directory and resets the profile state. WriteProfiles
 * builds USERS.ZOT from encoded records without going through the code under test. Some tests call
 * SetUp again midway, which clears the in-memory state but keeps the files already written.
 */
#include "users/profile_file.h"
#include "users/profile_screens.h"
#include "writer/quote_box.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "config/configuration.h"
#include "msgbase/message_base.h"
#include "platform/dos_files.h"
#include "support/terminal_fixture.h"
#include "support/temp_dir.h"
#include "util/name_hash.h"
#include "util/name_hash.h"
#include "util/program_end.h"
#include "writer/quote_store.h"

namespace {

using namespace users;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The expected record is built byte by byte. Each string is a length byte followed by its
// characters, at offsets 0 (name), 31 (alias), 62 (group), 101 plus 50 per tagline, and 351
// (one-liner). Every byte not set here stays zero.
TEST(UserProfileRecord, NewRecordGoldenBytes) {
  std::array<std::byte, 512> golden{};
  auto text = [&](std::size_t at, const std::string& s) {
    golden[at] = static_cast<std::byte>(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) golden[at + 1 + i] = static_cast<std::byte>(s[i]);
  };
  text(0, "John Smith");
  text(62, "Regular User");
  std::uint32_t crc = util::NameCrc("Regular User");
  // The group's CRC is stored little-endian in bytes 97 to 100, lowest byte first.
  for (int i = 0; i < 4; ++i) golden[97 + static_cast<std::size_t>(i)] = static_cast<std::byte>(crc >> (8 * i) & 0xFF);
  text(101, "VOREK: *THE* online message reader for SpitFire!");
  // A new profile's sex byte is 'U' until the caller answers.
  golden[412] = std::byte{'U'};
  EXPECT_EQ(NewProfile("John Smith").Raw, golden);

  // This round-trips through DecodeProfile and EncodeProfile, so every field below must land back
  // in Raw at its fixed offset.
  UserProfile p = DecodeProfile(golden);
  p.Alias = "Jsmith";
  p.Sex = 'M';
  p.Tagline[4] = "five";
  p.OneLiner = "one";
  p.LinkAlias = p.Adult = p.ConfSortByName = p.TutorialRead = p.ExpertMode = true;
  p.LastOn = 0x11223344;
  p.LastPost = 0x55667788;
  p.ScanRuns = 0x0102;
  p.Sessions = 0x0304;
  EncodeProfile(p);
  text(31, "Jsmith");
  text(101 + 4 * 50, "five");
  text(351, "one");
  golden[412] = std::byte{'M'};
  // The five flags set above each become a single byte of 1. The two 32-bit stamps are stored
  // little-endian at 479 and 483. The two 16-bit counters are stored little-endian too, so 0x0102
  // becomes 2, 1 and 0x0304 becomes 4, 3.
  for (std::size_t at : {474u, 478u, 491u, 492u, 493u}) golden[at] = std::byte{1};
  for (auto [at, v] : std::initializer_list<std::pair<std::size_t, std::uint32_t>>{{479, 0x11223344}, {483, 0x55667788}})
    for (int i = 0; i < 4; ++i) golden[at + static_cast<std::size_t>(i)] = static_cast<std::byte>(v >> (8 * i) & 0xFF);
  golden[487] = std::byte{2};
  golden[488] = std::byte{1};
  golden[489] = std::byte{4};
  golden[490] = std::byte{3};
  EXPECT_EQ(p.Raw, golden);
}

class ProfileTest : public TerminalTest {
 protected:
  // ClearFileError and InitRecordCaches run first, so no error or cached record from an earlier
  // test reaches this one.
  void SetUp() override {
    TerminalTest::SetUp();
    util::ClearFileError();
    msgbase::InitRecordCaches();
    config::NodeFileRead = false;
    config::NetNames.clear();
    config::Settings.CommonDirectory = dir_.Path().string();
    Profiles = ProfileState{};
    PrepareProfileFile();
    host::Drop.UserName = "Ann Example";
  }

  // Each profile is taken by value, so encoding it leaves the caller's copy alone. An empty list
  // writes an empty file.
  void WriteProfiles(const std::vector<UserProfile>& profiles) {
    std::string bytes;
    for (UserProfile p : profiles) {
      EncodeProfile(p);
      bytes.append(reinterpret_cast<const char*>(p.Raw.data()), p.Raw.size());
    }
    WriteFile(dir_ / "USERS.ZOT", bytes);
  }

  UserProfile Profile(const std::string& name, const std::string& alias, const std::string& group = NewGroup) {
    UserProfile p = NewProfile(name);
    p.Alias = alias;
    p.Group = group;
    return p;
  }

  testsupport::TempDir dir_;
};

// Aliases are off here, so after "f" is stored as 'F' no alias question is asked. The new record
// is the only one, at index 0.
TEST_F(ProfileTest, FirstVisitBuildsTheFileAndAsksSex) {
  line_.Type("f");
  LocateProfile("Ann Example");
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "ZOTUSER.BIO"));
  EXPECT_EQ(ReadFile(dir_ / "USERS.ZOT").size(), 512u);
  EXPECT_EQ(Profiles.CurrentProfileIndex, 0);
  EXPECT_EQ(Profiles.CurrentProfile.Sex, 'F');
  EXPECT_EQ(Profiles.CurrentProfile.Alias, "");
  std::string sent = line_.Take();
  EXPECT_NE(sent.find("-- Locating ZOT User Record...Building file...Creating New Record...\n\r\n\rVOREK:: Are you "
                      "Male or Female? "),
            std::string::npos);
  EXPECT_EQ(sent.find("alias"), std::string::npos);  // aliases are not allowed here
  EXPECT_NE(sent.find("Saving New Record...Done!\n\r\n\r"), std::string::npos);
}

TEST_F(ProfileTest, FirstVisitAliasIsProperAndUnique) {
  config::Settings.AllowAlias = true;
  WriteProfiles({Profile("John Smith", "Jsmith"), Profile("Eve Adams", "")});
  // The typed keys are the sex, yes to an alias, a first alias that case-folds to John Smith's
  // "Jsmith" and is refused, then a second attempt. The second is stored as "Night Owl", with each
  // word capitalised and the run of spaces collapsed.
  line_.Type("m" "y" "jSMITH\r" "\x05night   owl\r");
  LocateProfile("Ann Example");
  EXPECT_EQ(Profiles.CurrentProfileIndex, 2);  // appended
  EXPECT_EQ(Profiles.CurrentProfile.Alias, "Night Owl");
  EXPECT_EQ(Profiles.CurrentProfile.Sex, 'M');
  std::string sent = line_.Take();
  EXPECT_NE(sent.find("VOREK:: Do you wish to have an alias on file (for future use)? "), std::string::npos);
  EXPECT_NE(sent.find("VOREK:: That name is already in use, please select another."), std::string::npos);
  // Record 2 starts at byte 2 × 512 = 1024.
  EXPECT_EQ(DecodeProfile(std::as_bytes(std::span(ReadFile(dir_ / "USERS.ZOT").data() + 1024, 512))).Alias,
            "Night Owl");

  // The file from above is kept, so this second new caller is appended as the fourth record, index
  // 3.
  SetUp();
  config::Settings.AllowAlias = true;
  line_.Type("f" "y" "\r");  // an empty alias is free
  LocateProfile("Zed Empty");
  EXPECT_EQ(Profiles.CurrentProfile.Alias, "");
  EXPECT_EQ(Profiles.CurrentProfileIndex, 3);
}

TEST_F(ProfileTest, ReturningCallerByExactNameLastOneWins) {
  UserProfile first = Profile("Ann Example", "First");
  UserProfile second = Profile("Ann Example", "Second");
  second.Sessions = 7;
  // Name matching is exact, so "ANN EXAMPLE" is skipped. Of the two exact matches the later one
  // wins, and the file is not grown.
  WriteProfiles({first, Profile("ANN EXAMPLE", "Capitals"), second, Profile("Bob", "")});
  LocateProfile("Ann Example");
  EXPECT_EQ(Profiles.CurrentProfileIndex, 2);
  EXPECT_EQ(Profiles.CurrentProfile.Alias, "Second");
  EXPECT_EQ(Profiles.CurrentProfile.Sessions, 7);
  EXPECT_EQ(line_.Take().find("Creating New Record"), std::string::npos);
  EXPECT_EQ(ReadFile(dir_ / "USERS.ZOT").size(), 4 * 512u);
}

// Two nodes registering first-time callers at once: each counts the file
// and writes at the count. While another node holds USERS.ZOT between its
// count and its write, a new record waits for it instead of taking the same
// number.
TEST_F(ProfileTest, NewRecordWaitsForAnotherNodesCountAndWrite) {
  WriteProfiles({Profile("Ann Example", "")});
  platform::FileHandle held;
  // The parent takes the lock at offset 0 and plays the other node, which is partway through its
  // count and write.
  ASSERT_EQ(platform::OpenFile(Profiles.ProfileFilePath, platform::OpenMode::ReadWrite, held), 0);
  ASSERT_EQ(platform::LockFile(held, 0), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(held.Fd);  // the lock is the other node's, not this one's
    try {
      UserProfile p = NewProfile("Second Node");
      // The exit code tells the parent the outcome: 0 only if the child waited and got index 2, 1
      // for a wrong index, 2 for an exception.
      _exit(AppendProfile(p) == 2 ? 0 : 1);
    } catch (...) {
      _exit(2);
    }
  }
  ::usleep(300 * 1000);  // the other node is now inside its count and write
  UserProfile mine = NewProfile("First Node");
  std::uint64_t size = 0;
  ASSERT_EQ(platform::FileSize(held, size), 0);
  ASSERT_EQ(platform::WriteAt(held, size, mine.Raw), 0);
  // Closing the handle releases the lock, which lets the child count again and see two records.
  platform::CloseFile(held);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<UserProfile> all = ReadAllProfiles();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].Name, "First Node");
  EXPECT_EQ(all[2].Name, "Second Node");
}

// With four processes each appending 25 names, 100 distinct names in a file of exactly 100 records
// shows that no append overwrote or duplicated another.
TEST_F(ProfileTest, SeveralProcessesRegisteringAtOnceLoseNoRecord) {
  WriteProfiles({});
  constexpr int Processes = 4, Each = 25;
  std::vector<pid_t> children;
  for (int n = 0; n < Processes; ++n) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        for (int i = 0; i < Each; ++i) {
          UserProfile p = NewProfile("Caller " + std::to_string(n) + "-" + std::to_string(i));
          AppendProfile(p);
        }
      } catch (...) {
        _exit(2);
      }
      _exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) ::waitpid(child, nullptr, 0);
  std::set<std::string> names;
  for (const UserProfile& p : ReadAllProfiles()) names.insert(p.Name);
  EXPECT_EQ(names.size(), static_cast<std::size_t>(Processes * Each));
  EXPECT_EQ(ReadFile(dir_ / "USERS.ZOT").size(), Processes * Each * 512u);
}

// `prefix` and four bytes more, chosen so that the text's NameCrc is
// `target`: what anybody can compute for any name.
std::string ForgeNameCrc(const std::string& prefix, std::uint32_t target) {
  // Builds the 256-entry table of a right-shifting CRC. The assert in AliasInUse checks that
  // NameCrc gives the same results.
  std::uint32_t table[256];
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  // Walk the last four steps backwards: each table entry's top byte is unique.
  std::uint32_t reg = target;
  // Each backward step finds the entry whose top byte matches the register's top byte, undoes that
  // table xor, and shifts the byte index back in. After four steps, reg is the register state that
  // the four appended bytes must produce.
  for (int step = 0; step < 4; ++step) {
    std::uint32_t j = 0;
    while ((table[j] >> 24) != (reg >> 24)) ++j;
    reg = ((reg ^ table[j]) << 8) | j;
  }
  // Xoring with the prefix's CRC gives the four bytes that take the prefix's register to that
  // state. They are appended lowest byte first.
  std::uint32_t bytes = reg ^ util::NameCrc(prefix);
  std::string forged = prefix;
  for (int b = 0; b < 4; ++b) forged += static_cast<char>(bytes >> (8 * b) & 0xFF);
  return forged;
}

TEST_F(ProfileTest, AliasInUse) {
  WriteProfiles({Profile("Ann Example", "Annie"), Profile("John Smith", "Jsmith"), Profile("Eve", "", "Night Watch")});
  // This is one 31-byte host user record: a length byte of 9 followed by "Bob Jones", so the
  // host's names are checked too.
  std::string names(31, '\0');
  names[0] = 9;
  names.replace(1, 9, "Bob Jones");
  WriteFile(dir_ / "SFUSERS.PTR", names);
  msgbase::SelectHostUserFile(dir_.Path().string() + "/SFUSERS");
  config::NodeFileRead = true;
  // The configured sysop name is matched without regard to case, as the "The Sysop" case shows.
  config::Settings.SysopName = "THE SYSOP";
  // Scans find mail by the CRC of the addressee: an alias whose CRC is that
  // of another user's name or alias would collect his mail.
  for (const char* victim : {"Bob Jones", "Jsmith", "John Smith", "Vorek Sysop"}) {
    std::string forged = ForgeNameCrc("Harmless", util::NameCrc(victim));
    ASSERT_EQ(util::NameCrc(forged), util::NameCrc(victim));
    EXPECT_TRUE(AliasInUse(forged)) << victim;
  }
  struct Case {
    const char* Alias;
    bool InUse;
  };
  for (const Case& c : std::initializer_list<Case>{{"Annie", false},  // the caller's own alias
                                                   {"Jsmith", true},
                                                   {"Regular User", true},
                                                   {"Night Watch", true},
                                                   {"Bob Jones", true},  // a host user's name
                                                   {"BOB JONES", true},  // in any case
                                                   {"", false},
                                                   {"jsmith", true},      // another's alias in any case
                                                   {"John Smith", true},  // another profile's name
                                                   {"eve", true},
                                                   {"ANN EXAMPLE", true},   // his own name: mail to him by name
                                                   {"Vorek Sysop", true},   // names the system gives a meaning
                                                   {"vorek *", true},
                                                   {"ALL", true},
                                                   {"Sysop", true},
                                                   {"The Sysop", true},     // default.name
                                                   {"Night watch", false},  // the group rule is exact
                                                   {"Free Name", false}})
    EXPECT_EQ(AliasInUse(c.Alias), c.InUse) << c.Alias;
}

TEST_F(ProfileTest, FindUserAsksAliasBeforeName) {
  WriteProfiles({Profile("Ann Example", ""), Profile("John Smith", "Smithy"), Profile("Jo Smith", "")});
  std::string query = "SMITH";
  line_.Type("nny");
  // "SMITH" offers John Smith's alias before his name, then Jo Smith. The answers n, n, y pick the
  // third offer, so the index is 2.
  EXPECT_TRUE(FindUser(query));
  EXPECT_EQ(Profiles.LocatedProfileIndex, 2);
  EXPECT_EQ(query, "Jo Smith");
  std::string sent = line_.Take();
  auto alias = sent.find("Do you mean \"Smithy\"? ");
  auto name = sent.find("Do you mean \"John Smith\"? ");
  auto third = sent.find("Do you mean \"Jo Smith\"? ");
  ASSERT_NE(alias, std::string::npos);
  EXPECT_LT(alias, name);
  EXPECT_LT(name, third);

  query = "SMITHY";
  line_.Type("y");
  EXPECT_TRUE(FindUser(query));
  // The query is replaced by the text that matched, which here is the alias rather than the name.
  EXPECT_EQ(query, "Smithy");  // found by alias: the caller can tell
  EXPECT_EQ(Profiles.LocatedProfile.Name, "John Smith");

  query = "NOBODY";
  EXPECT_FALSE(FindUser(query));
  // When nothing matches, the query is left as typed and the call returns false.
  EXPECT_EQ(query, "NOBODY");
  EXPECT_NE(line_.Take().find("Unable to make a satisfactory match!"), std::string::npos);
}

TEST_F(ProfileTest, ShowTextFileCodesAndPauses) {
  host::Drop.FirstName = "Ann";
  host::Drop.City = "Oslo";
  host::Drop.ExtraMinutes = 15;
  host::Drop.Field31 = "F31";
  host::Drop.Field3 = "SECRET-PASSWORD";
  host::Drop.UserName = "Ann Example";
  host::Drop.SecurityLevel = 20;
  // The control bytes are replaced by drop-file fields. The expected line shows what each one
  // becomes, and the password field yields nothing.
  WriteFile(dir_ / "codes.txt", "Hi \x04 of \x06, \x11 min, \x12, pw[\x14], \x16, sec \x19.\r\n");
  line_.Type("\r");
  EXPECT_TRUE(ShowTextFile(dir_ / "codes.txt"));
  std::string sent = line_.Take();
  EXPECT_NE(sent.find("Hi Ann of Oslo, 15 min, F31, pw[], Ann Example, sec 20.\n\r"), std::string::npos);
  EXPECT_EQ(sent.find("SECRET"), std::string::npos);
  EXPECT_NE(sent.find("** End of File **\n\r"), std::string::npos);

  std::string lines;
  for (int i = 1; i <= 45; ++i) lines += "line " + std::to_string(i) + "\r\n";
  WriteFile(dir_ / "long.txt", lines);
  line_.Type("\r\r\r");
  EXPECT_TRUE(ShowTextFile(dir_ / "long.txt"));
  sent = line_.Take();
  // The pause's white goes out only where the terminal may not have it.
  auto pausedAfter = [&sent](int line) {
    std::string before = "line " + std::to_string(line) + "\n\r";
    return sent.find(before + "\x1b[1;37m< ENTER >") != std::string::npos ||
           sent.find(before + "< ENTER >") != std::string::npos;
  };
  EXPECT_TRUE(pausedAfter(22));
  EXPECT_TRUE(pausedAfter(44));
  EXPECT_FALSE(pausedAfter(21));
  EXPECT_NE(sent.find("line 45\n\r** End of File **"), std::string::npos);

  // A missing file returns false and sends nothing at all.
  EXPECT_FALSE(ShowTextFile(dir_ / "missing.txt"));
  EXPECT_EQ(line_.Take(), "");
}

TEST_F(ProfileTest, NetworkNames) {
  EXPECT_EQ(NetworkName(1), "N/A");
  // When two entries share an id, the later one wins. An id with no entry gives "Unknown", while
  // an empty list gives "N/A" for every id.
  config::NetNames = {{1, "NetTwo"}, {1, "NetOne"}};  // NET.ID's lines in reverse order
  EXPECT_EQ(NetworkName(1), "NetOne");
  EXPECT_EQ(NetworkName(2), "Unknown");
}

TEST_F(ProfileTest, TaglineFile) {
  Profiles.CurrentProfile = NewProfile("abc");
  // Paths are built with backslashes under ZOTUSER.BIO, from a name derived from the profile's
  // name. UserFilePath puts its prefix before that name and its extension after it.
  EXPECT_EQ(TaglineFilePath(), dir_.Path().string() + "\\ZOTUSER.BIO\\1KRQM9P.TAG");
  EXPECT_EQ(UserFilePath("abc", "!", ".ZOT"), dir_.Path().string() + "\\ZOTUSER.BIO\\!1KRQM9P.ZOT");
  writer::QuoteStore = {{"kept", false}};
  writer::LoadTaglines();  // no file: the store is left as it was
  EXPECT_EQ(writer::QuoteStore.size(), 1u);

  AppendTagline("First tagline");
  AppendTagline(std::string(100, 't'));
  EXPECT_EQ(ReadFile(dir_ / "ZOTUSER.BIO/1KRQM9P.TAG"), "First tagline\r\n" + std::string(100, 't') + "\r\n");
  // After 402 lines, loading keeps only the first 300, and the 100-character line is cut to 80.
  for (int i = 0; i < 400; ++i) AppendTagline("more");
  writer::LoadTaglines();
  EXPECT_EQ(writer::QuoteStore.size(), 300u);
  EXPECT_EQ(writer::QuoteStore[0].Text, "First tagline");
  EXPECT_EQ(writer::QuoteStore[1].Text.size(), 80u);
}

TEST_F(ProfileTest, AFileHeldTooLongEndsTheSessionCleanly) {
  // A directory with the file's name makes every open fail, and LocateProfile ends with FatalError
  // rather than going on without a record.
  std::filesystem::create_directory(dir_ / "USERS.ZOT");  // opens fail with "access denied", as when held
  EXPECT_THROW(LocateProfile("Ann Example"), util::FatalError);
}

}  // namespace
