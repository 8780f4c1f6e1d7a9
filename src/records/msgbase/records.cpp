// Record codecs. Each record's fields are listed once, in a visit function
// that both the reader and the writer walk.
#include "msgbase/records.h"

#include <algorithm>

#include "util/name_hash.h"
#include "util/record_fields.h"

namespace msgbase {

namespace {

using namespace util;

// One list of fields drives both decoding and encoding, so an offset is written once. A text field
// takes its capacity plus one length byte: DateTime at 0 holds 17 characters in bytes 1..17, so
// From starts at 18 and To at 18 + 31 = 49.
template <class Io>
void VisitHeader(Io& io, MessageHeader& h) {
  namespace A = HeaderAt;
  io.Text(A::DateTime, 17, h.DateTime);
  io.Text(A::From, 30, h.From);
  io.Text(A::To, 30, h.To);
  io.Text(A::OrgTo, 30, h.OrgTo);
  io.Text(A::Subject, 40, h.Subject);
  io.Bool(A::Netmail, h.Netmail);
  io.Bool(A::MsgSent, h.MsgSent);
  io.Bool(A::PurgeSent, h.PurgeSent);
  io.Bool(A::ThreadMsg, h.ThreadMsg);
  io.Bool(A::ThreadStart, h.ThreadStart);
  io.Bool(A::Private, h.Private);
  io.Bool(A::Deleted, h.Deleted);
  io.Bool(A::Received, h.Received);
  io.U16(A::StartSeg, h.StartSeg);
  io.U16(A::NumSegs, h.NumSegs);
  io.S16(A::ConferenceNumber, h.ConferenceNumber);
  io.S32(A::MessageNumber, h.MessageNumber);
  io.S32(A::OriginalNumber, h.OriginalNumber);
  io.Text(A::QwkId, 9, h.QwkId);
  io.S32(A::DupeCheck, h.DupeCheck);
  // The 27 bytes are carried whole; the program does not interpret them.
  io.Block(A::FireNet, h.FireNet);
  io.Text(A::NetRoute, 40, h.NetRoute);
}

template <class Io>
void VisitConference(Io& io, Conference& c) {
  namespace A = ConferenceAt;
  io.S16(A::Security, c.Security);
  io.Bool(A::Netmail, c.Netmail);
  io.Text(A::Name, 40, c.Name);
  io.Bool(A::ExactSecurity, c.ExactSecurity);
  io.Bool(A::PublicOnly, c.PublicOnly);
  io.Bool(A::CanDelete, c.CanDelete);
  io.Bool(A::PurgeUnreceived, c.PurgeUnreceived);
  io.U16(A::PurgeDays, c.PurgeDays);
  io.Bool(A::PurgeOldThread, c.PurgeOldThread);
  io.U16(A::MaxMsgLength, c.MaxMsgLength);
  // Five 16-bit values from offset 54: the fifth sits at 62 and ends at 64, where MsgEntrySecurity
  // starts.
  for (std::size_t i = 0; i < 5; ++i) io.S16(A::PrivilegedSecurity + 2 * i, c.PrivilegedSecurity[i]);
  io.U16(A::MsgEntrySecurity, c.MsgEntrySecurity);
  io.Bool(A::AliasConference, c.AliasConference);
  io.U8(A::NetworkId, c.NetworkId);
  io.Bool(A::AllowNetRoute, c.AllowNetRoute);
  io.Bool(A::MarkAsSent, c.MarkAsSent);
  io.Text(A::NetConferenceId, 15, c.NetConferenceId);
}

template <class Io>
void VisitHostUser(Io& io, HostUser& u) {
  namespace A = HostUserAt;
  io.Text(A::LogonName, 30, u.LogonName);
  io.Text(A::CallingFrom, 30, u.CallingFrom);
  io.Text(A::Password, 14, u.Password);
  io.Text(A::LastTimeOn, 14, u.LastTimeOn);
  io.Text(A::PhoneNumber, 12, u.PhoneNumber);
  io.Text(A::Birthdate, 8, u.Birthdate);
  io.S16(A::UserSecurity, u.UserSecurity);
  io.S32(A::Uploads, u.Uploads);
  io.S32(A::Downloads, u.Downloads);
  io.S32(A::TotalUploadK, u.TotalUploadK);
  io.S32(A::TotalDownloadK, u.TotalDownloadK);
  io.S16(A::TimesOn, u.TimesOn);
  io.S16(A::TimeLeftToday, u.TimeLeftToday);
  io.S16(A::LastMessageConference, u.LastMessageConference);
  io.S16(A::LastFileArea, u.LastFileArea);
  io.Text(A::FirstLogOn, 8, u.FirstLogOn);
  io.U32(A::Subscription, u.Subscription);
  // The 98 flag bytes are carried as an array, one byte per flag.
  io.ByteArray(A::ConferenceFlags, u.ConferenceFlags);
  io.Text(A::QwkBbsId, 8, u.QwkBbsId);
  io.Bool(A::AllowPurge, u.AllowPurge);
  io.Bool(A::BadLastOff, u.BadLastOff);
  io.Bool(A::ScrollBack, u.ScrollBack);
  io.Bool(A::ExpertFlag, u.ExpertFlag);
  io.Bool(A::LockedOut, u.LockedOut);
  io.Bool(A::UserDeleted, u.UserDeleted);
  io.U8(A::LineLength, u.LineLength);
  io.U8(A::PageLength, u.PageLength);
  io.U8(A::OnToday, u.OnToday);
  io.U8(A::Illegal, u.Illegal);
  io.U8(A::DownloadsToday, u.DownloadsToday);
  io.U8(A::ForeColor, u.ForeColor);
  io.U8(A::FreeDownloadsToday, u.FreeDownloadsToday);
  io.U8(A::ChatsAllowed, u.ChatsAllowed);
  io.S32(A::DownloadBytes, u.DownloadBytes);
  io.Text(A::NewFilesCheck, 8, u.NewFilesCheck);
  io.S16(A::OrgSecurity, u.OrgSecurity);
  io.U8(A::ChatsToday, u.ChatsToday);
  io.Text(A::PrivFile, 15, u.PrivFile);
  io.U16(A::MessagesLeft, u.MessagesLeft);
}

}  // namespace

MessageHeader DecodeHeader(ConstBytes bytes) {
  // The lambda forwards to VisitHeader, so decoding reads exactly the fields encoding writes.
  return DecodeRecord<MessageHeader>(bytes, [](auto& io, MessageHeader& h) { VisitHeader(io, h); });
}
void EncodeHeader(MessageHeader& header) {
  // Writes the fields into header.Raw over the bytes it was read from, so unread bytes keep their
  // old values.
  EncodeRecord(header, [](auto& io, MessageHeader& h) { VisitHeader(io, h); });
}

MessageIndexEntry DecodeIndexEntry(ConstBytes bytes) {
  // Four little-endian 32-bit values at offsets 0, 4, 8 and 12; an entry keeps no raw bytes.
  return {ReadS32Le(bytes, IndexEntryAt::FromCrc), ReadS32Le(bytes, IndexEntryAt::ToCrc),
          ReadS32Le(bytes, IndexEntryAt::MessageNumber), ReadS32Le(bytes, IndexEntryAt::OriginalNumber)};
}

std::array<std::byte, MessageIndexEntry::Size> EncodeIndexEntry(const MessageIndexEntry& entry) {
  // Starts from zero bytes, because an index entry has no raw bytes to write over.
  std::array<std::byte, MessageIndexEntry::Size> bytes{};
  WriteS32Le(bytes, 0, entry.FromCrc);
  WriteS32Le(bytes, 4, entry.ToCrc);
  WriteS32Le(bytes, 8, entry.MessageNumber);
  WriteS32Le(bytes, 12, entry.OriginalNumber);
  return bytes;
}

TextSegment DecodeSegment(ConstBytes bytes) {
  TextSegment segment;
  // The raw bytes are kept whole (bytes must hold at least 128), so re-encoding leaves the bytes
  // beyond the text as they were.
  std::copy_n(bytes.begin(), TextSegment::Size, segment.Raw.begin());
  // Byte 0 is the text's length, followed by up to 127 characters.
  segment.Text = ReadPascalString(segment.Raw, 0, TextSegment::Capacity);
  return segment;
}

void EncodeSegment(TextSegment& segment) {
  // Only the length byte and the text are written; a shorter text leaves the old bytes after it in
  // Raw.
  FieldWriter writer{segment.Raw};
  writer.Text(0, TextSegment::Capacity, segment.Text);
}

Conference DecodeConference(ConstBytes bytes) {
  return DecodeRecord<Conference>(bytes, [](auto& io, Conference& c) { VisitConference(io, c); });
}
void EncodeConference(Conference& conference) {
  EncodeRecord(conference, [](auto& io, Conference& c) { VisitConference(io, c); });
}

HostUser DecodeHostUser(ConstBytes bytes) {
  return DecodeRecord<HostUser>(bytes, [](auto& io, HostUser& u) { VisitHostUser(io, u); });
}
std::array<std::byte, HostUser::Size> MergeHostUser(const HostUser& session, ConstBytes disk) {
  // Fields that differ between the session's copy and its Raw are written over the disk record;
  // every other field keeps the disk's value.
  return util::MergeRecord(session, disk, [](auto& io, HostUser& u) { VisitHostUser(io, u); });
}
void EncodeHostUser(HostUser& user) {
  EncodeRecord(user, [](auto& io, HostUser& u) { VisitHostUser(io, u); });
}

NodeRecord DecodeNodeRecord(ConstBytes bytes) {
  // Both directories are length-prefixed strings at fixed offsets, each read with NodePathLimit
  // (80) as its limit.
  return {ReadPascalString(bytes, NodeCommonPathAt, NodePathLimit),
          ReadPascalString(bytes, NodeMessagePathAt, NodePathLimit)};
}

void AppendTextSegments(std::string& dat, std::string_view text, MessageHeader& header) {
  // The first new segment is the number of whole segments already in dat: with 1280 bytes it is
  // 10.
  std::size_t segment = dat.size() / TextSegment::Size;
  header.StartSeg = static_cast<std::uint16_t>(segment);
  // A 300-byte text becomes three segments, 127 + 127 + 46 bytes, so NumSegs is 3; an empty text
  // adds none, and NumSegs is 0.
  for (std::size_t at = 0; at < text.size(); at += TextSegment::Capacity, ++segment) {
    TextSegment s;
    s.Text = std::string(text.substr(at, TextSegment::Capacity));
    EncodeSegment(s);
    // Every segment adds its full 128 bytes, whatever the length of its text.
    dat.append(reinterpret_cast<const char*>(s.Raw.data()), s.Raw.size());
  }
  header.NumSegs = static_cast<std::uint16_t>(segment - header.StartSeg);
}

void AppendHeaderAndIndex(std::string& ptr, std::string& idx, MessageHeader& header) {
  // The fields are encoded into Raw before Raw is appended, so ptr gets the current values.
  EncodeHeader(header);
  ptr.append(reinterpret_cast<const char*>(header.Raw.data()), header.Raw.size());
  // The index entry copies the header's numbers and takes the name CRCs of From and To, cast to
  // the entry's signed 32-bit fields.
  auto entry = EncodeIndexEntry({static_cast<std::int32_t>(util::NameCrc(header.From)),
                                 static_cast<std::int32_t>(util::NameCrc(header.To)), header.MessageNumber,
                                 header.OriginalNumber});
  idx.append(reinterpret_cast<const char*>(entry.data()), entry.size());
}

}  // namespace msgbase
