// VOREK's own user file, USERS.ZOT in the common directory, shared by every
// node: one 512-byte UserProfile per caller who has used the program, and
// each user's text files in ZOTUSER.BIO, named by the hash of the user's
// name (never the alias), so that an alias change never renames them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/byte_codec.h"

namespace users {

struct UserProfile {
  static constexpr std::size_t Size = 512;
  std::array<std::byte, Size> Raw{};
  std::string Name;   // the host's name for the user, in ProperName form
  std::string Alias;
  std::string Group;
  std::int32_t AliasCrc = 0;
  std::int32_t GroupCrc = 0;
  std::array<std::string, 5> Tagline;
  std::string OneLiner;
  char Sex = 'U';  // "M", "F" or "U"
  bool LinkAlias = false;
  bool Adult = false;
  std::uint32_t LastOn = 0;    // packed date-time
  std::uint32_t LastPost = 0;  // packed date-time
  std::uint16_t ScanRuns = 0;
  std::uint16_t Sessions = 0;
  bool ConfSortByName = false;
  bool TutorialRead = false;
  bool ExpertMode = false;
};

namespace ProfileAt {
inline constexpr std::size_t Name = 0, Alias = 31, Group = 62, AliasCrc = 93, GroupCrc = 97, Tagline = 101,
                             OneLiner = 351, Sex = 412, LinkAlias = 474, Adult = 478, LastOn = 479, LastPost = 483,
                             ScanRuns = 487, Sessions = 489, ConfSortByName = 491, TutorialRead = 492,
                             ExpertMode = 493;
}
static_assert(ProfileAt::Tagline + 5 * 50 == ProfileAt::OneLiner && ProfileAt::OneLiner + 61 == ProfileAt::Sex);
static_assert(ProfileAt::ExpertMode + 1 + 18 == UserProfile::Size);

inline constexpr const char* NewGroup = "Regular User";
inline constexpr const char* NewTagline = "VOREK: *THE* online message reader for SpitFire!";

UserProfile DecodeProfile(util::ConstBytes bytes);
void EncodeProfile(UserProfile& profile);
// A first-time caller's record.
UserProfile NewProfile(const std::string& name);

struct ProfileState {
  UserProfile CurrentProfile;
  std::int32_t CurrentProfileIndex = -1;  // -1 while none is known
  bool ProfileFileOk = false;
  UserProfile LocatedProfile;
  std::int32_t LocatedProfileIndex = -1;
  std::string ProfileFilePath;     // <common>\USERS.ZOT
  std::string BiographyDirectory;  // <common>\ZOTUSER.BIO
  bool HostUserLoaded = false;     // the caller's host record was read
};

extern ProfileState Profiles;

// The files of the user with this name: "<hash>.ZOT" and so on, with the
// prefix "!" (alias biography) or "@" (adult biography).
std::string UserFilePath(const std::string& name, const std::string& prefix, const std::string& extension);
std::string TaglineFilePath();

void PrepareProfileFile();
// The caller's record in USERS.ZOT (the last of his name), the file built
// when there is none yet; a new profile for him (index -1) when he has no
// record.
struct ProfileLookup {
  bool FileBuilt = false;
  std::int32_t Index = -1;
  UserProfile Profile;
};
ProfileLookup LookUpProfile(const std::string& name);
// A first-time caller's record appended under the file's lock; its index.
std::int32_t WriteNewProfile(UserProfile& profile);
// The caller's record in the host's user file, read as the session's own.
void LoadCallersHostRecord();
// Every record of USERS.ZOT in order, as bytes, while `visit` says go on;
// nothing when the file does not exist.
void VisitProfileRecords(const std::function<bool(std::int32_t index, util::ConstBytes raw)>& visit);
std::string ProfileNameField(util::ConstBytes raw);
std::string ProfileAliasField(util::ConstBytes raw);
// The caller's tagline file's lines; nothing when it cannot be read.
std::optional<std::vector<std::string>> ReadTaglines();
// After a door: the record at the saved index, when it is there and carries
// the caller's name; false (and nothing changed) otherwise.
bool ReloadProfile(std::uint16_t savedIndex, const std::string& name);
void SaveProfile(UserProfile& profile, std::int32_t index);
// A new record at the end of the file; its index.
std::int32_t AppendProfile(UserProfile& profile);
// Whether an alias is refused: a name the system gives a meaning, or one
// that could pass for another user (see the definition).
bool AliasInUse(const std::string& alias);
bool AliasIsReserved(const std::string& alias);
void AppendTagline(const std::string& text);
std::string NetworkName(std::uint8_t number);

// Every record of USERS.ZOT, read in blocks.
std::vector<UserProfile> ReadAllProfiles();

}  // namespace users
