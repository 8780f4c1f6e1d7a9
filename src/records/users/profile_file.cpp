// USERS.ZOT and the per-user files.
#include "users/profile_file.h"

#include <algorithm>

#include "config/configuration.h"
#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/message_base.h"
#include "platform/dos_files.h"
#include "platform/process.h"
#include "util/local_notice.h"
#include "util/name_hash.h"
#include "util/program_end.h"
#include "util/record_fields.h"
#include "util/text.h"

namespace users {

ProfileState Profiles;

namespace {

// Another node holds the file only for one operation: a few seconds of
// retries are plenty, and then the session ends rather than hang.
constexpr int OpenTries = 30;
constexpr int OpenRetryMilliseconds = 100;
// A writer holds the lock for one count and one write: waiting longer than
// this means something is wrong with the other node.
constexpr int LockWaitMilliseconds = 10000;
constexpr std::size_t RecordsPerRead = 64;

template <class Io>
void VisitProfile(Io& io, UserProfile& p) {
  namespace A = ProfileAt;
  io.Text(A::Name, 30, p.Name);
  io.Text(A::Alias, 30, p.Alias);
  io.Text(A::Group, 30, p.Group);
  io.S32(A::AliasCrc, p.AliasCrc);
  io.S32(A::GroupCrc, p.GroupCrc);
  for (std::size_t i = 0; i < 5; ++i) io.Text(A::Tagline + 50 * i, 49, p.Tagline[i]);
  io.Text(A::OneLiner, 60, p.OneLiner);
  io.Char(A::Sex, p.Sex);
  io.Bool(A::LinkAlias, p.LinkAlias);
  io.Bool(A::Adult, p.Adult);
  io.U32(A::LastOn, p.LastOn);
  io.U32(A::LastPost, p.LastPost);
  io.U16(A::ScanRuns, p.ScanRuns);
  io.U16(A::Sessions, p.Sessions);
  io.Bool(A::ConfSortByName, p.ConfSortByName);
  io.Bool(A::TutorialRead, p.TutorialRead);
  io.Bool(A::ExpertMode, p.ExpertMode);
}

// Open USERS.ZOT for reading and writing, waiting a while for another node
// that holds it.
platform::DosError OpenProfiles(platform::FileHandle& handle) {
  for (int attempt = 1;; ++attempt) {
    platform::DosError error = platform::OpenFile(Profiles.ProfileFilePath, platform::OpenMode::ReadWrite, handle);
    if (error != platform::DosAccessDenied && error != 162) return error;
    if (attempt >= OpenTries) {
      util::LocalNotice(" \xFE USERS.ZOT is held by another node; the session ends.");
      util::RaiseFatal(error, "USERS.ZOT held too long");
    }
    platform::SleepMilliseconds(OpenRetryMilliseconds);
  }
}

// Every whole record of the open file, in order, read in blocks: the raw
// bytes go to `visit` (its index, its record), which says whether to go on.
// Only what a caller needs is decoded, so memory stays flat however many
// users there are.
template <class Visit>
void ForEachProfileRecord(platform::FileHandle& handle, Visit visit) {
  std::vector<std::byte> block(RecordsPerRead * UserProfile::Size);
  std::int32_t index = 0;
  for (std::uint64_t offset = 0;; offset += block.size()) {
    std::size_t got = 0;
    platform::DosError error = platform::ReadSomeAt(handle, offset, block, got);
    if (error != platform::DosOk) util::RaiseFatal(error, platform::FailureText(error, "cannot read USERS.ZOT"));
    for (std::size_t at = 0; at + UserProfile::Size <= got; at += UserProfile::Size)
      if (!visit(index++, util::ConstBytes(block).subspan(at, UserProfile::Size))) return;
    if (got < block.size()) return;
  }
}

std::string NameField(util::ConstBytes raw) { return util::ReadPascalString(raw, ProfileAt::Name, 30); }
std::string AliasField(util::ConstBytes raw) { return util::ReadPascalString(raw, ProfileAt::Alias, 30); }
std::string GroupField(util::ConstBytes raw) { return util::ReadPascalString(raw, ProfileAt::Group, 30); }

std::vector<UserProfile> ReadProfiles(platform::FileHandle& handle) {
  std::vector<UserProfile> profiles;
  std::vector<std::byte> block(RecordsPerRead * UserProfile::Size);
  for (std::uint64_t offset = 0;; offset += block.size()) {
    std::size_t got = 0;
    platform::DosError error = platform::ReadSomeAt(handle, offset, block, got);
    if (error != platform::DosOk) util::RaiseFatal(error, platform::FailureText(error, "cannot read USERS.ZOT"));
    for (std::size_t at = 0; at + UserProfile::Size <= got; at += UserProfile::Size)
      profiles.push_back(DecodeProfile(util::ConstBytes(block).subspan(at, UserProfile::Size)));
    if (got < block.size()) return profiles;
  }
}

// Write the profile at `index`, or with index -1 at the end of the file,
// counting the records and writing under an exclusive lock, so that two
// nodes registering first-time callers at the same moment never take the
// same record number. Every writer of USERS.ZOT goes through here.
//
// With `merge`, an existing record gets only the fields that differ from
// what the profile's Raw says was read (see MergeRecord).
void WriteProfileLocked(UserProfile& profile, std::int32_t& index, bool merge = false) {
  platform::FileHandle handle;
  platform::DosError error = OpenProfiles(handle);
  if (error == platform::DosOk) error = platform::LockFile(handle, LockWaitMilliseconds);
  if (error == platform::DosOk && index < 0) {
    std::uint64_t size = 0;
    error = platform::FileSize(handle, size);
    index = static_cast<std::int32_t>(size / UserProfile::Size);
  }
  const std::uint64_t at = static_cast<std::uint64_t>(index) * UserProfile::Size;
  std::array<std::byte, UserProfile::Size> disk{};
  std::size_t got = 0;
  if (error == platform::DosOk && merge) error = platform::ReadSomeAt(handle, at, disk, got);
  if (error == platform::DosOk && merge && got == disk.size()) {
    // Only the fields this session changed go over the record as it is
    // now: a sysop's changes on another node meanwhile stay.
    auto merged = util::MergeRecord(profile, disk, [](auto& io, UserProfile& p) { VisitProfile(io, p); });
    profile = DecodeProfile(merged);
  } else {
    EncodeProfile(profile);
  }
  if (error == platform::DosOk) error = platform::WriteAt(handle, at, profile.Raw);
  platform::DosError closeError = platform::CloseFile(handle);
  if (error == platform::DosOk) error = closeError;
  if (error != platform::DosOk) util::RaiseFatal(error, platform::FailureText(error, "cannot write USERS.ZOT"));
}

void ReadCallersHostRecord() {
  msgbase::ReadHostUser(host::Drop.UserNumber);
  Profiles.HostUserLoaded = util::PendingFileError() == 0;
  util::CheckFileError();
}

}  // namespace

ProfileLookup LookUpProfile(const std::string& name) {
  ProfileLookup result;
  result.Profile = NewProfile(name);
  platform::FileHandle handle;
  platform::DosError error = OpenProfiles(handle);
  if (error == platform::DosFileNotFound) {
    result.FileBuilt = true;
    platform::FileHandle created;
    error = platform::CreateFile(Profiles.ProfileFilePath, created);
    platform::CloseFile(created);
    if (error == platform::DosOk) error = OpenProfiles(handle);
  }
  Profiles.ProfileFileOk = error == platform::DosOk;
  if (error != platform::DosOk) util::RaiseFatal(error, platform::FailureText(error, "cannot open USERS.ZOT"));
  // With several records of one name, the last one is the caller's.
  std::array<std::byte, UserProfile::Size> mine{};
  ForEachProfileRecord(handle, [&](std::int32_t index, util::ConstBytes raw) {
    if (NameField(raw) == result.Profile.Name) {
      std::copy(raw.begin(), raw.end(), mine.begin());
      result.Index = index;
    }
    return true;
  });
  platform::CloseFile(handle);
  if (result.Index >= 0) result.Profile = DecodeProfile(mine);
  return result;
}

std::int32_t WriteNewProfile(UserProfile& profile) {
  std::int32_t index = -1;
  WriteProfileLocked(profile, index);
  return index;
}

void LoadCallersHostRecord() { ReadCallersHostRecord(); }

void VisitProfileRecords(const std::function<bool(std::int32_t, util::ConstBytes)>& visit) {
  platform::FileHandle handle;
  platform::DosError error = OpenProfiles(handle);
  if (error == platform::DosFileNotFound) return;
  if (error != platform::DosOk) util::RaiseFatal(error, platform::FailureText(error, "cannot open USERS.ZOT"));
  ForEachProfileRecord(handle, visit);
  platform::CloseFile(handle);
}

std::string ProfileNameField(util::ConstBytes raw) { return NameField(raw); }
std::string ProfileAliasField(util::ConstBytes raw) { return AliasField(raw); }

std::optional<std::vector<std::string>> ReadTaglines() {
  std::vector<std::string> lines;
  if (platform::ReadTextFile(TaglineFilePath(), lines) != platform::DosOk) return std::nullopt;
  return lines;
}

UserProfile DecodeProfile(util::ConstBytes bytes) {
  return util::DecodeRecord<UserProfile>(bytes, [](auto& io, UserProfile& p) { VisitProfile(io, p); });
}

void EncodeProfile(UserProfile& profile) {
  util::EncodeRecord(profile, [](auto& io, UserProfile& p) { VisitProfile(io, p); });
}

UserProfile NewProfile(const std::string& name) {
  UserProfile profile;
  profile.Name = name.substr(0, 30);
  profile.Group = NewGroup;
  profile.GroupCrc = static_cast<std::int32_t>(util::NameCrc(NewGroup));
  profile.Tagline[0] = NewTagline;
  profile.Sex = 'U';
  EncodeProfile(profile);
  return profile;
}

std::string UserFilePath(const std::string& name, const std::string& prefix, const std::string& extension) {
  return Profiles.BiographyDirectory + "\\" + prefix + util::NameHash(name) + extension;
}

std::string TaglineFilePath() { return UserFilePath(Profiles.CurrentProfile.Name, "", ".TAG"); }

void PrepareProfileFile() {
  Profiles.ProfileFilePath = config::Settings.CommonDirectory + "\\USERS.ZOT";
  Profiles.BiographyDirectory = config::Settings.CommonDirectory + "\\ZOTUSER.BIO";
  platform::CreateDirectory(Profiles.BiographyDirectory);  // there already: fine
}

bool ReloadProfile(std::uint16_t savedIndex, const std::string& name) {
  std::array<std::byte, UserProfile::Size> bytes{};
  platform::DosError error = platform::ReadRecord(Profiles.ProfileFilePath, UserProfile::Size, savedIndex, bytes);
  if (error == platform::DosReadError) return false;  // past the end of the file
  if (error != platform::DosOk) util::RaiseFatal(error, platform::FailureText(error, "cannot read USERS.ZOT"));
  UserProfile profile = DecodeProfile(bytes);
  if (profile.Name != NewProfile(name).Name) return false;
  Profiles.CurrentProfile = profile;
  Profiles.CurrentProfileIndex = savedIndex;
  Profiles.ProfileFileOk = true;
  if (config::NodeFileRead) ReadCallersHostRecord();
  return true;
}

void SaveProfile(UserProfile& profile, std::int32_t index) {
  if (index < 0) return;
  WriteProfileLocked(profile, index, true);
}

std::int32_t AppendProfile(UserProfile& profile) {
  std::int32_t index = -1;
  WriteProfileLocked(profile, index);
  return index;
}

std::vector<UserProfile> ReadAllProfiles() {
  platform::FileHandle handle;
  platform::DosError error = OpenProfiles(handle);
  if (error == platform::DosFileNotFound) return {};
  if (error != platform::DosOk) util::RaiseFatal(error, platform::FailureText(error, "cannot open USERS.ZOT"));
  std::vector<UserProfile> profiles = ReadProfiles(handle);
  platform::CloseFile(handle);
  return profiles;
}

bool AliasIsReserved(const std::string& alias) {
  std::string wanted = util::UpperCase(alias);
  for (const char* name : {"VOREK SYSOP", "VOREK *", "ALL", "SYSOP"})
    if (wanted == name) return true;
  const std::string& sysop = config::Settings.SysopName;
  return !sysop.empty() && wanted == util::UpperCase(sysop);
}

// An alias must never pass for somebody else: whoever mail is addressed to
// by name or alias must not find it read by another. So it may not be a
// name the system gives a meaning (all users, all sysops, the sysop), nor
// equal, ignoring case, any host user's name (the caller's own included)
// nor any other profile's name or alias; nor, exactly, any profile's group.
// Since scans find mail by the CRC of a name, an alias whose CRC equals that
// of such a name is refused as well.
bool AliasInUse(const std::string& alias) {
  if (alias.empty()) return false;
  if (AliasIsReserved(alias)) return true;
  const std::string& own = host::Drop.UserName;
  std::string wanted = util::UpperCase(alias);
  const std::uint32_t crc = util::NameCrc(alias);
  for (const char* name : {"Vorek Sysop", "Vorek *", "All", "Sysop"})
    if (util::NameCrc(name) == crc) return true;
  if (util::UpperCase(own) == wanted || (!own.empty() && util::NameCrc(own) == crc)) return true;
  bool inUse = config::NodeFileRead && (msgbase::FindHostUserIgnoringCase(alias) >= 0 || msgbase::HostUserWithNameCrc(crc));
  platform::FileHandle handle;
  platform::DosError error = OpenProfiles(handle);
  if (error == platform::DosFileNotFound) return inUse;
  if (error != platform::DosOk) util::RaiseFatal(error, platform::FailureText(error, "cannot open USERS.ZOT"));
  ForEachProfileRecord(handle, [&](std::int32_t, util::ConstBytes raw) {
    if (GroupField(raw) == alias) inUse = true;
    std::string name = NameField(raw);
    if (name == own) return true;
    std::string other = AliasField(raw);
    if (util::UpperCase(name) == wanted || (!other.empty() && util::UpperCase(other) == wanted)) inUse = true;
    if (util::NameCrc(name) == crc || (!other.empty() && util::NameCrc(other) == crc)) inUse = true;
    return true;  // the whole file is always read
  });
  platform::CloseFile(handle);
  return inUse;
}

void AppendTagline(const std::string& text) {
  platform::AppendToFile(TaglineFilePath(), text + "\r\n", true);
}

std::string NetworkName(std::uint8_t number) {
  if (config::NetNames.empty()) return "N/A";
  std::string result = "Unknown";
  for (const config::NetName& entry : config::NetNames)
    if (entry.Number == number) result = entry.Name;
  return result;
}

}  // namespace users
