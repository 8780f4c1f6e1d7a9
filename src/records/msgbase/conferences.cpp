// Conference list, current conference, last-read pointers.
#include "msgbase/conferences.h"

#include <algorithm>
#include <vector>

#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/message_base.h"
#include "msgbase/store_message.h"
#include "platform/dos_files.h"
#include "util/program_end.h"
#include "util/text.h"

namespace msgbase {

// Holds only the conferences the caller may enter, as LoadConferenceList builds them;
// ConferencePosition and SaveLastRead index it from 1, so a re-sort changes the positions but not
// the Number fields.
std::vector<ConferenceEntry> ConferenceList;
// Filled by OpenConference and PositionAtLastRead; ConferenceNameOf and ReselectCurrentConference
// read its Number to reload the current conference's records.
CurrentConferenceState CurrentConferenceInfo;
// While true, SaveLastRead returns false before writing anything.
bool PreviewMode = false;

namespace {

// Used as a 0-based record number in each .LMR file: user 0 is the first record.
std::int32_t UserNumber() { return host::Drop.UserNumber; }

// A file of ListLastMessages: any failure ends the session.
std::int32_t ReadNumberAt(const std::string& path, std::size_t recordSize, std::uint32_t record, std::size_t at) {
  // Only the first recordSize bytes are read into this buffer, so recordSize must not exceed 16.
  std::array<std::byte, 16> bytes{};
  platform::DosError error = platform::ReadRecord(path, recordSize, record, std::span(bytes).first(recordSize));
  if (error != platform::DosOk) util::RaiseFatal(error, platform::FailureText(error, "cannot read " + path));
  // `at` is a byte offset inside the record; the value there is read as a signed little-endian
  // 32-bit number.
  return util::ReadS32Le(bytes, at);
}

}  // namespace

// Each level is cast to 16-bit unsigned before comparing, so a stored level of -1 matches security
// 65535.
bool IsPrivilegedLevel(std::uint16_t security, const std::array<std::int16_t, 5>& levels) {
  for (std::int16_t level : levels)
    if (security == static_cast<std::uint16_t>(level)) return true;
  return false;
}

// Always five fields joined by semicolons, with none trailing: {10, 20, 0, 0, 0} gives
// "10;20;0;0;0".
std::string PrivilegedLevelsText(const std::array<std::int16_t, 5>& levels) {
  std::string text;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    if (i > 0) text += ';';
    text += std::to_string(levels[i]);
  }
  return text;
}

// Entry is granted by any one of four tests, tried in order: exact match, minimum level, sysop
// level, privileged level.
bool MayEnter(const Conference& c, std::uint16_t security, std::int16_t sysopSecurity) {
  int s = security;  // unsigned, against signed levels
  if (c.ExactSecurity && s == c.Security) return true;
  if (!c.ExactSecurity && s >= c.Security) return true;
  // Sysop-level callers pass even an exact-security conference, but only when they are also at or
  // above its level. With Security 50 exact and sysop level 100, a caller of 120 enters here,
  // while a caller of 60 falls through to the privileged list.
  if (s >= sysopSecurity && s >= c.Security) return true;
  return IsPrivilegedLevel(security, c.PrivilegedSecurity);
}

// Rebuilds the list from the whole conference file. Each entry's Number is the record's 1-based
// position in the file. LastMessageNumber and LastRead stay 0 until ReadLastMessageNumber and
// ReadEntryLastRead fill them.
void LoadConferenceList(bool sortByName) {
  ConferenceList.clear();
  // Selecting the file also empties the conference block cache, so no record from an earlier file
  // is served.
  SelectConferenceFile(host::Drop.BbsPath + "SFMCONF");
  // The whole file at once: a board of a thousand conferences is one read.
  const std::vector<Conference> all = ReadAllConferences();
  for (std::uint32_t n = 1; n <= all.size(); ++n) {
    const Conference& c = all[n - 1];
    if (!MayEnter(c, host::Drop.SecurityLevel, config::Settings.SysopSecurity)) continue;
    ConferenceEntry entry;
    entry.Name = c.Name;
    entry.Number = static_cast<std::int16_t>(n);
    entry.Netmail = c.Netmail;
    entry.AllowNetRoute = c.AllowNetRoute;
    // Read-only is judged by MsgEntrySecurity, apart from the entry test above, so a caller may
    // enter a conference he cannot write in.
    entry.ReadOnlyForCaller = host::Drop.SecurityLevel < c.MsgEntrySecurity;
    entry.AliasConference = c.AliasConference;
    entry.PublicOnly = c.PublicOnly;
    entry.NetworkId = c.NetworkId;
    ConferenceList.push_back(std::move(entry));
  }
  SortConferenceList(sortByName);
}

// std::sort is not stable, so entries with equal names may come out in either order. Numbers are
// unique, so sorting by number gives one order.
void SortConferenceList(bool byName) {
  std::sort(ConferenceList.begin(), ConferenceList.end(), [byName](const ConferenceEntry& a, const ConferenceEntry& b) {
    if (byName) return a.Name < b.Name;  // byte order: capitals before small letters
    return a.Number < b.Number;
  });
}

// A linear search. The count + 1 returned for an unlisted number is one past the end, so callers
// must compare it with the size before indexing, as SaveLastRead does.
int ConferencePosition(int number) {
  for (std::size_t i = 0; i < ConferenceList.size(); ++i)
    if (ConferenceList[i].Number == number) return static_cast<int>(i) + 1;
  return static_cast<int>(ConferenceList.size()) + 1;
}

// The pointer points into ConferenceList. Reloading the list invalidates it, and sorting moves a
// different entry under it.
const ConferenceEntry* ListedConference(int number) {
  for (const ConferenceEntry& entry : ConferenceList)
    if (entry.Number == number) return &entry;
  return nullptr;
}

bool ConferenceInList(int number) { return ListedConference(number) != nullptr; }

// Asked only about listed conferences; an unlisted one has none of the
// properties.
bool ConferenceIsAlias(int number) {
  const ConferenceEntry* e = ListedConference(number);
  return e && e->AliasConference;
}
std::uint8_t ConferenceNetworkId(int number) {
  const ConferenceEntry* e = ListedConference(number);
  // An unlisted conference reports network 0.
  return e ? e->NetworkId : 0;
}
bool ConferenceIsNetmail(int number) {
  const ConferenceEntry* e = ListedConference(number);
  return e && e->Netmail;
}
bool ConferenceAllowsRoute(int number) {
  const ConferenceEntry* e = ListedConference(number);
  return e && e->AllowNetRoute;
}
// An unlisted conference is not the caller's to write in.
bool ConferenceIsReadOnly(int number) {
  const ConferenceEntry* e = ListedConference(number);
  return !e || e->ReadOnlyForCaller;
}

// Reads the asked-for record into MessageBase.CurrentConference, copies the name, then rereads the
// current conference so the shared record is as it was. When no conference is current (Number 0),
// ReadConference ignores the reread, and the asked-for record stays loaded.
std::string ConferenceNameOf(int number) {
  ReadConference(number);
  std::string name = MessageBase.CurrentConference.Name;
  ReadConference(CurrentConferenceInfo.Number);
  return name;
}

// The order matters. Selecting the base empties every cache, and the repair runs before anything
// is counted, so the count and high number exclude a half-stored message. Position stays 0 (no
// header) until PositionAtLastRead.
std::int32_t OpenConference(int number) {
  CurrentConferenceState& cur = CurrentConferenceInfo;
  cur.Position = 0;
  cur.Page = 1;
  SelectMessageBase(ConferenceBasePath(number));
  // A store another node left half-way must not show as a message here.
  RepairInterruptedStore();
  ReadLastRead(UserNumber());
  cur.LastRead = MessageBase.CurrentLastRead;
  cur.Number = static_cast<std::int16_t>(number);
  auto count = static_cast<std::int32_t>(IndexCount());
  // Reads the last index entry. For an empty conference the count is 0, ReadIndexEntry(0) clears
  // the entry, and HighMessage becomes 0.
  ReadIndexEntry(count);
  cur.HighMessage = MessageBase.CurrentIndexEntry.MessageNumber;
  return count;
}

// Example: count 5, message numbers 10, 12, 15, 20 and 22, LastRead 14. Entry 3 (15) is the first
// at or above 14, so Position is 3. With LastRead 30, no number qualifies, and the position >=
// count test picks entry 5.
void PositionAtLastRead(std::int32_t count) {
  CurrentConferenceState& cur = CurrentConferenceInfo;
  // The first entry numbered at or above the pointer, else the last one (1
  // in an empty conference); the index read in large blocks, one open.
  cur.Position = std::max(count, 1);
  {
    // The braces bound this pass to the scan, so the cached reads below run after it.
    IndexPass index;
    std::vector<std::byte> block(4096 * MessageIndexEntry::Size);
    bool found = false;
    for (std::int32_t first = 1; first <= count && !found;) {
      std::uint32_t got = index.Read(first, block);
      // A short or failed read stops the scan, and Position keeps its fallback, the last entry.
      if (got == 0) break;
      for (std::uint32_t i = 0; i < got && !found; ++i) {
        util::ConstBytes raw(block.data() + i * MessageIndexEntry::Size, MessageIndexEntry::Size);
        auto position = first + static_cast<std::int32_t>(i);
        if (position >= count || util::ReadS32Le(raw, IndexEntryAt::MessageNumber) >= cur.LastRead) {
          cur.Position = position;
          found = true;
        }
      }
      // Advances by the entries actually read, so the next block starts right after them.
      first += static_cast<std::int32_t>(got);
    }
  }
  // Index entry and header share the same 1-based record number, so both describe the message at
  // Position.
  ReadIndexEntry(cur.Position);
  ReadHeader(cur.Position);
}

// Used after another base has been selected. SelectMessageBase drops all caches, so the conference
// record and the header at Position come fresh from disk.
void ReselectCurrentConference() {
  SelectMessageBase(ConferenceBasePath(CurrentConferenceInfo.Number));
  ReadConference(CurrentConferenceInfo.Number);
  ReadHeader(CurrentConferenceInfo.Position);
}

// Writes into whichever base is selected, so the current conference's base must be selected. The
// value then goes into CurrentConferenceInfo and, when the conference is listed, into its list
// entry.
bool SaveLastRead(std::int32_t highestRead) {
  CurrentConferenceState& cur = CurrentConferenceInfo;
  if (PreviewMode) return false;  // previewing never moves the pointer
  MessageBase.CurrentLastRead = highestRead;
  WriteLastRead(UserNumber());
  cur.LastRead = highestRead;
  int position = ConferencePosition(cur.Number);
  if (position <= static_cast<int>(ConferenceList.size()))
    ConferenceList[static_cast<std::size_t>(position - 1)].LastRead = highestRead;
  return true;
}

namespace {
// Builds the same path as ConferenceBasePath: number 7 gives "SFMSG07", and 123 stays "SFMSG123".
std::string EntryBase(const ConferenceEntry& entry) {
  std::string number = std::to_string(entry.Number);
  if (number.size() < 2) number = "0" + number;
  return config::Settings.MessageDirectory + "\\SFMSG" + number;
}
}  // namespace

// Reads the number at byte offset 8 of the last index record (0-based record count - 1). An index
// of 3 records reads record 2, and an empty index gives 0 without a read.
void ReadLastMessageNumber(ConferenceEntry& entry) {
  std::string base = EntryBase(entry);
  std::uint32_t count = 0;
  platform::DosError error = platform::CountRecords(base + ".idx", MessageIndexEntry::Size, count);
  if (error != platform::DosOk) util::RaiseFatal(error, platform::FailureText(error, "cannot open " + base + ".idx"));
  entry.LastMessageNumber = count >= 1 ? ReadNumberAt(base + ".idx", MessageIndexEntry::Size, count - 1, 8) : 0;
}

// Example: user 12 and an .lmr of 10 records (users 0 to 9) gives 0 without a read.
void ReadEntryLastRead(ConferenceEntry& entry) {
  std::string base = EntryBase(entry);
  std::uint32_t lastReadCount = 0;
  platform::DosError error = platform::CountRecords(base + ".lmr", LastReadSize, lastReadCount);
  if (error != platform::DosOk) util::RaiseFatal(error, platform::FailureText(error, "cannot open " + base + ".lmr"));
  // A user who has no record there yet has read nothing.
  entry.LastRead = static_cast<std::uint32_t>(UserNumber()) < lastReadCount
                       ? ReadNumberAt(base + ".lmr", LastReadSize, static_cast<std::uint32_t>(UserNumber()), 0)
                       : 0;
}

// Example: conference 10 is bit 1 of flag byte 1. Numbers below 1, or past the flag bytes, are
// never in the queue.
bool InReadingQueue(const msgbase::HostUser& user, int conference) {
  if (conference == 1) return true;
  if (conference < 1 || (conference - 1) / 8 >= static_cast<int>(user.ConferenceFlags.size())) return false;
  return (user.ConferenceFlags[static_cast<std::size_t>((conference - 1) / 8)] >> ((conference - 1) % 8) & 1) != 0;
}

void SetReadingQueue(msgbase::HostUser& user, int conference, bool inQueue) {
  // Out-of-range numbers, and conference 1, return silently without changing a flag.
  if (conference <= 1 || (conference - 1) / 8 >= static_cast<int>(user.ConferenceFlags.size())) return;
  auto& byte = user.ConferenceFlags[static_cast<std::size_t>((conference - 1) / 8)];
  auto bit = static_cast<std::uint8_t>(1u << ((conference - 1) % 8));
  byte = static_cast<std::uint8_t>(inQueue ? byte | bit : byte & ~bit);
}

// The tests mirror MayEnter, with these differences: the record's security is signed, the sysop
// level comes from the settings, and the last test uses the caller's own security from the drop
// file instead of the record's. A record security of -1 fails the first three tests against any
// level of 0 or more.
bool QueueOffers(const msgbase::Conference& c, std::int16_t recordSecurity) {
  int s = recordSecurity, level = c.Security, sysop = config::Settings.SysopSecurity;
  if (c.ExactSecurity && s == level) return true;
  if (!c.ExactSecurity && s >= level) return true;
  if (s >= sysop && s >= level) return true;
  return msgbase::IsPrivilegedLevel(host::Drop.SecurityLevel, c.PrivilegedSecurity);
}

}  // namespace msgbase
