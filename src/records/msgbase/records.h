// The host's binary records, field by field.
//
// Every record keeps the bytes it was read from (Raw); encoding starts from
// them and writes the fields over them, so bytes the program does not
// interpret, and the bytes behind a text's length, go back as they came.
// A record made anew starts from zero bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/byte_codec.h"

namespace msgbase {

// One .PTR record: a message's header.
struct MessageHeader {
  static constexpr std::size_t Size = 256;
  std::array<std::byte, Size> Raw{};
  std::string DateTime;  // "MM-DD-YY hh:mm:ss"
  std::string From;
  std::string To;  // "Vorek *" = all users, "Vorek Sysop" = all sysops
  std::string OrgTo;
  std::string Subject;
  bool Netmail = false;
  bool MsgSent = false;
  bool PurgeSent = false;
  bool ThreadMsg = false;
  bool ThreadStart = false;
  bool Private = false;
  bool Deleted = false;
  bool Received = false;
  std::uint16_t StartSeg = 0;
  std::uint16_t NumSegs = 0;
  std::int16_t ConferenceNumber = 0;
  std::int32_t MessageNumber = 0;
  std::int32_t OriginalNumber = 0;
  std::string QwkId;
  std::int32_t DupeCheck = 0;
  std::array<std::byte, 27> FireNet{};
  std::string NetRoute;
};

namespace HeaderAt {
inline constexpr std::size_t DateTime = 0, From = 18, To = 49, OrgTo = 80, Subject = 111, Netmail = 152,
                             MsgSent = 153, PurgeSent = 154, ThreadMsg = 155, ThreadStart = 156, Private = 157,
                             Deleted = 158, Received = 159, StartSeg = 160, NumSegs = 162, ConferenceNumber = 164,
                             MessageNumber = 166, OriginalNumber = 170, QwkId = 174, DupeCheck = 184,
                             FireNet = 188, NetRoute = 215;
}
static_assert(HeaderAt::NetRoute + 41 == MessageHeader::Size);
static_assert(HeaderAt::Subject + 41 == HeaderAt::Netmail && HeaderAt::QwkId + 10 == HeaderAt::DupeCheck);

// One .IDX record.
struct MessageIndexEntry {
  static constexpr std::size_t Size = 16;
  std::int32_t FromCrc = 0;
  std::int32_t ToCrc = 0;
  std::int32_t MessageNumber = 0;
  std::int32_t OriginalNumber = 0;
};

namespace IndexEntryAt {
inline constexpr std::size_t FromCrc = 0, ToCrc = 4, MessageNumber = 8, OriginalNumber = 12;
}
static_assert(IndexEntryAt::OriginalNumber + 4 == MessageIndexEntry::Size);

// One .DAT record: up to 127 bytes of message text.
struct TextSegment {
  static constexpr std::size_t Size = 128;
  static constexpr std::size_t Capacity = 127;
  std::array<std::byte, Size> Raw{};
  std::string Text;
};

// One .LMR record: the last message number a user has read.
inline constexpr std::size_t LastReadSize = 4;

// One SFMCONF.DAT record.
struct Conference {
  static constexpr std::size_t Size = 128;
  std::array<std::byte, Size> Raw{};
  std::int16_t Security = 0;
  bool Netmail = false;
  std::string Name;
  bool ExactSecurity = false;
  bool PublicOnly = false;
  bool CanDelete = false;
  bool PurgeUnreceived = false;
  std::uint16_t PurgeDays = 0;
  bool PurgeOldThread = false;
  std::uint16_t MaxMsgLength = 0;
  std::array<std::int16_t, 5> PrivilegedSecurity{};
  std::uint16_t MsgEntrySecurity = 0;
  bool AliasConference = false;
  std::uint8_t NetworkId = 0;
  bool AllowNetRoute = false;
  bool MarkAsSent = false;
  std::string NetConferenceId;
};

namespace ConferenceAt {
inline constexpr std::size_t Security = 0, Netmail = 2, Name = 3, ExactSecurity = 44, PublicOnly = 45,
                             CanDelete = 46, PurgeUnreceived = 47, PurgeDays = 48, PurgeOldThread = 50,
                             MaxMsgLength = 51, PrivilegedSecurity = 54, MsgEntrySecurity = 64,
                             AliasConference = 108, NetworkId = 109, AllowNetRoute = 110, MarkAsSent = 111,
                             NetConferenceId = 112;
}
static_assert(ConferenceAt::NetConferenceId + 16 == Conference::Size);
static_assert(ConferenceAt::PrivilegedSecurity + 10 == ConferenceAt::MsgEntrySecurity);

// One SFUSERS.DAT record.
struct HostUser {
  static constexpr std::size_t Size = 315;
  std::array<std::byte, Size> Raw{};
  std::string LogonName;
  std::string CallingFrom;
  std::string Password;
  std::string LastTimeOn;
  std::string PhoneNumber;
  std::string Birthdate;
  std::int16_t UserSecurity = 0;
  std::int32_t Uploads = 0;
  std::int32_t Downloads = 0;
  std::int32_t TotalUploadK = 0;
  std::int32_t TotalDownloadK = 0;
  std::int16_t TimesOn = 0;
  std::int16_t TimeLeftToday = 0;
  std::int16_t LastMessageConference = 0;
  std::int16_t LastFileArea = 0;
  std::string FirstLogOn;
  std::uint32_t Subscription = 0;  // packed date, time 0; 0 = none
  std::array<std::uint8_t, 98> ConferenceFlags{};
  std::string QwkBbsId;
  bool AllowPurge = false;
  bool BadLastOff = false;
  bool ScrollBack = false;
  bool ExpertFlag = false;
  bool LockedOut = false;
  bool UserDeleted = false;
  std::uint8_t LineLength = 0;
  std::uint8_t PageLength = 0;
  std::uint8_t OnToday = 0;
  std::uint8_t Illegal = 0;
  std::uint8_t DownloadsToday = 0;
  std::uint8_t ForeColor = 0;
  std::uint8_t FreeDownloadsToday = 0;
  std::uint8_t ChatsAllowed = 0;
  std::int32_t DownloadBytes = 0;
  std::string NewFilesCheck;
  std::int16_t OrgSecurity = 0;
  std::uint8_t ChatsToday = 0;
  std::string PrivFile;
  std::uint16_t MessagesLeft = 0;
};

namespace HostUserAt {
inline constexpr std::size_t LogonName = 0, CallingFrom = 31, Password = 62, LastTimeOn = 77, PhoneNumber = 92,
                             Birthdate = 105, UserSecurity = 114, Uploads = 116, Downloads = 120,
                             TotalUploadK = 124, TotalDownloadK = 128, TimesOn = 132, TimeLeftToday = 134,
                             LastMessageConference = 136, LastFileArea = 138, FirstLogOn = 143,
                             Subscription = 152, ConferenceFlags = 156, QwkBbsId = 254, AllowPurge = 263,
                             BadLastOff = 264, ScrollBack = 265, ExpertFlag = 266, LockedOut = 267,
                             UserDeleted = 268, LineLength = 269, PageLength = 270, OnToday = 271, Illegal = 272,
                             DownloadsToday = 273, ForeColor = 274, FreeDownloadsToday = 275, ChatsAllowed = 276,
                             DownloadBytes = 277, NewFilesCheck = 281, OrgSecurity = 290, ChatsToday = 292,
                             PrivFile = 294, MessagesLeft = 310;
}
static_assert(HostUserAt::ConferenceFlags + 98 == HostUserAt::QwkBbsId);
static_assert(HostUserAt::MessagesLeft + 2 + 3 == HostUser::Size);

// One SFUSERS.PTR record: a user's name.
inline constexpr std::size_t HostUserNameSize = 31;

// The first record of SFNODE.DAT: only the two directories are used.
struct NodeRecord {
  static constexpr std::size_t Size = 512;
  std::string NodeCommonPath;   // ends in "\"
  std::string NodeMessagePath;
};
inline constexpr std::size_t NodeCommonPathAt = 18, NodeMessagePathAt = 105, NodePathLimit = 80;

MessageHeader DecodeHeader(util::ConstBytes bytes);
void EncodeHeader(MessageHeader& header);  // into header.Raw
MessageIndexEntry DecodeIndexEntry(util::ConstBytes bytes);
std::array<std::byte, MessageIndexEntry::Size> EncodeIndexEntry(const MessageIndexEntry& entry);
TextSegment DecodeSegment(util::ConstBytes bytes);
void EncodeSegment(TextSegment& segment);

// A message base laid out in memory, as the tools that build one (the demo
// generator, benchmarks, tests) write it. The stored text is cut into
// segments of 127 bytes at the end of `dat`, header.StartSeg and NumSegs
// set to where they land.
void AppendTextSegments(std::string& dat, std::string_view text, MessageHeader& header);
// The header encoded at the end of `ptr` and its index entry (the CRCs of
// From and To, the numbers) at the end of `idx`.
void AppendHeaderAndIndex(std::string& ptr, std::string& idx, MessageHeader& header);
Conference DecodeConference(util::ConstBytes bytes);
void EncodeConference(Conference& conference);
HostUser DecodeHostUser(util::ConstBytes bytes);
// `session`'s changed fields (against its Raw) over the record `disk`.
std::array<std::byte, HostUser::Size> MergeHostUser(const HostUser& session, util::ConstBytes disk);
void EncodeHostUser(HostUser& user);
NodeRecord DecodeNodeRecord(util::ConstBytes bytes);

}  // namespace msgbase
