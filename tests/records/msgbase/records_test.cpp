// Record layouts, checked against bytes laid out from the offset tables.
#include "msgbase/records.h"

#include <gtest/gtest.h>

#include <string>

#include "util/dates.h"

namespace {

using namespace msgbase;

// Value-initialising the array makes every byte zero, so any byte a golden buffer never sets is
// known to be zero when the encoders' output is compared with it.
template <std::size_t N>
std::array<std::byte, N> Zeros() {
  return std::array<std::byte, N>{};
}

template <std::size_t N>
void Put(std::array<std::byte, N>& bytes, std::size_t at, std::initializer_list<int> values) {
  // Each value is stored as one byte and cast to std::byte, which keeps only its low eight bits.
  // Multi-byte numbers are therefore given low byte first, as in {0x34, 0x12} for 0x1234.
  for (int v : values) bytes[at++] = static_cast<std::byte>(v);
}

template <std::size_t N>
void PutText(std::array<std::byte, N>& bytes, std::size_t at, const std::string& text) {
  // Writes a count byte and then the characters. Nothing checks bounds, so the caller must keep at
  // + 1 + size within N. The count byte cannot hold more than 255.
  bytes[at] = static_cast<std::byte>(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) bytes[at + 1 + i] = static_cast<std::byte>(text[i]);
}

TEST(Records, HeaderGoldenBytes) {
  auto golden = Zeros<256>();
  // The 17-character text fills bytes 0 to 17, which is why the next field starts at 18.
  PutText(golden, 0, "02-03-95 14:05:09");
  PutText(golden, 18, "John Smith");
  PutText(golden, 49, "Vorek *");
  PutText(golden, 80, "Ann Lee");
  PutText(golden, 111, "Hello there");
  // Each flag takes one byte, and a nonzero byte reads as true.
  Put(golden, 152, {1, 0, 0, 1, 1, 1, 0, 1});  // Netmail, ThreadMsg, ThreadStart, Private, Received
  Put(golden, 160, {0x34, 0x12});              // StartSeg
  Put(golden, 162, {3, 0});                    // NumSegs
  // 0xFFFE read as a signed 16-bit value is -2.
  Put(golden, 164, {0xFE, 0xFF});              // ConferenceNumber -2
  // 123456 is 0x0001E240, written low byte first.
  Put(golden, 166, {0x40, 0xE2, 0x01, 0});     // MessageNumber 123456
  Put(golden, 170, {7, 0, 0, 0});              // OriginalNumber
  PutText(golden, 174, "QWK1");
  Put(golden, 184, {0xFF, 0xFF, 0xFF, 0xFF});  // DupeCheck -1
  // FireNet is two raw bytes with no count byte in front.
  Put(golden, 188, {'F', 'N'});
  PutText(golden, 215, "1:234/56");

  MessageHeader h = DecodeHeader(golden);
  EXPECT_EQ(h.DateTime, "02-03-95 14:05:09");
  EXPECT_EQ(h.From, "John Smith");
  EXPECT_EQ(h.To, "Vorek *");
  EXPECT_EQ(h.OrgTo, "Ann Lee");
  EXPECT_EQ(h.Subject, "Hello there");
  EXPECT_TRUE(h.Netmail && h.ThreadMsg && h.ThreadStart && h.Private && h.Received);
  EXPECT_FALSE(h.MsgSent || h.PurgeSent || h.Deleted);
  EXPECT_EQ(h.StartSeg, 0x1234);
  EXPECT_EQ(h.NumSegs, 3);
  EXPECT_EQ(h.ConferenceNumber, -2);
  EXPECT_EQ(h.MessageNumber, 123456);
  EXPECT_EQ(h.OriginalNumber, 7);
  EXPECT_EQ(h.QwkId, "QWK1");
  EXPECT_EQ(h.DupeCheck, -1);
  EXPECT_EQ(static_cast<char>(h.FireNet[1]), 'N');
  EXPECT_EQ(h.NetRoute, "1:234/56");

  // EncodeHeader has to reproduce the golden exactly. That means it writes each field at the same
  // offset DecodeHeader reads from, and it leaves every other byte zero.
  MessageHeader made;  // a new header: zero bytes, then the fields
  made.DateTime = h.DateTime;
  made.From = h.From;
  made.To = h.To;
  made.OrgTo = h.OrgTo;
  made.Subject = h.Subject;
  made.Netmail = made.ThreadMsg = made.ThreadStart = made.Private = made.Received = true;
  made.StartSeg = 0x1234;
  made.NumSegs = 3;
  made.ConferenceNumber = -2;
  made.MessageNumber = 123456;
  made.OriginalNumber = 7;
  made.QwkId = "QWK1";
  made.DupeCheck = -1;
  made.FireNet[0] = std::byte{'F'};
  made.FireNet[1] = std::byte{'N'};
  made.NetRoute = "1:234/56";
  EncodeHeader(made);
  EXPECT_EQ(made.Raw, golden);
}

TEST(Records, IndexEntrySegmentAndNodeRecord) {
  auto golden = Zeros<16>();
  Put(golden, 0, {0x3D, 0xBE, 0xDB, 0xCA, 1, 0, 0, 0, 0x10, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F});
  MessageIndexEntry e = DecodeIndexEntry(golden);
  // These bytes read as 0xCADBBE3D, which is negative as a signed 32-bit value. Casting to
  // unsigned lets the comparison use the hex constant.
  EXPECT_EQ(static_cast<std::uint32_t>(e.FromCrc), 0xCADBBE3Du);
  EXPECT_EQ(e.ToCrc, 1);
  EXPECT_EQ(e.MessageNumber, 16);
  // 0x7FFFFFFF is the largest signed 32-bit value, so the high byte is decoded unsigned with
  // nothing lost.
  EXPECT_EQ(e.OriginalNumber, 0x7FFFFFFF);
  EXPECT_EQ(EncodeIndexEntry(e), golden);

  auto segment = Zeros<128>();
  PutText(segment, 0, "line one\x01line two");
  EXPECT_EQ(DecodeSegment(segment).Text, "line one\x01line two");
  segment[0] = std::byte{200};  // a length byte past the field
  // The 128-byte segment leaves only 127 bytes for text after its count byte. A count of 200 is
  // therefore cut down to 127.
  EXPECT_EQ(DecodeSegment(segment).Text.size(), 127u);

  auto node = Zeros<512>();
  PutText(node, 18, "C:\\SF\\WORK\\");
  // 86 characters are written, ending at byte 191, but only the first 80 are decoded.
  PutText(node, 105, std::string(86, 'M'));
  NodeRecord n = DecodeNodeRecord(node);
  EXPECT_EQ(n.NodeCommonPath, "C:\\SF\\WORK\\");
  EXPECT_EQ(n.NodeMessagePath, std::string(80, 'M'));  // at most 80 characters are taken
}

TEST(Records, ConferenceKeepsBytesItDoesNotUse) {
  auto golden = Zeros<128>();
  Put(golden, 0, {0x14, 0});  // Security 20
  Put(golden, 2, {1});
  PutText(golden, 3, "Main Board");
  // PurgeDays (90) and MaxMsgLength (99) are each two bytes, low byte first.
  Put(golden, 44, {1, 1, 1, 0, 90, 0, 1, 99, 0, 0xAA});  // ..., byte 53 unused
  // 0xFC18 read as a signed 16-bit value is 65536 - 1000, that is -1000.
  Put(golden, 54, {20, 0, 50, 0, 0, 0, 0, 0, 0x18, 0xFC});  // privileged 20;50;0;0;-1000
  Put(golden, 64, {0xE7, 0x03});                             // MsgEntrySecurity 999
  Put(golden, 66, {0x55, 0x66});                             // unused, preserved
  // No field decodes this byte. The encode check below shows it comes through unchanged.
  Put(golden, 107, {0x77});
  Put(golden, 108, {1, 3, 1, 0});
  PutText(golden, 112, "NETMAIL");

  Conference c = DecodeConference(golden);
  EXPECT_EQ(c.Security, 20);
  EXPECT_TRUE(c.Netmail);
  EXPECT_EQ(c.Name, "Main Board");
  EXPECT_TRUE(c.ExactSecurity && c.PublicOnly && c.CanDelete);
  EXPECT_FALSE(c.PurgeUnreceived);
  EXPECT_EQ(c.PurgeDays, 90);
  EXPECT_TRUE(c.PurgeOldThread);
  EXPECT_EQ(c.MaxMsgLength, 99);
  EXPECT_EQ(c.PrivilegedSecurity, (std::array<std::int16_t, 5>{20, 50, 0, 0, -1000}));
  EXPECT_EQ(c.MsgEntrySecurity, 999);
  EXPECT_TRUE(c.AliasConference);
  EXPECT_EQ(c.NetworkId, 3);
  EXPECT_TRUE(c.AllowNetRoute);
  EXPECT_FALSE(c.MarkAsSent);
  EXPECT_EQ(c.NetConferenceId, "NETMAIL");

  c.Name = "Main";  // shorter: the old bytes behind the length stay
  EncodeConference(c);
  auto expected = golden;
  expected[3] = std::byte{4};
  // Only "Main" and its count are rewritten, and "Main" matches the first four characters already
  // there. So the count at byte 3 is the one byte that changes, from 10 to 4, and " Board" stays
  // behind it.
  EXPECT_EQ(c.Raw, expected);
}

TEST(Records, HostUserGoldenBytesAndUntouchedBytes) {
  auto golden = Zeros<315>();
  PutText(golden, 0, "John Smith");
  PutText(golden, 31, "Springfield");
  PutText(golden, 62, "secret");
  PutText(golden, 77, "12-01-26 20:15");
  PutText(golden, 92, "555-0100");
  PutText(golden, 105, "01-01-70");
  // Read low byte first: UserSecurity 10 at 114, Uploads 1 at 116, TotalDownloadK 4 at 128,
  // TimesOn 42 at 132 and LastFileArea 1 at 138.
  Put(golden, 114, {10, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 42, 0, 60, 0, 5, 0, 1, 0});
  Put(golden, 140, {0xA1, 0xA2, 0xA3});  // unused
  PutText(golden, 143, "01-01-95");
  // In the high half: 15 << 9 = 0x1E00, 5 << 5 = 0xA0, and day 12 makes 0x1EAC. The year is
  // counted from 1980, which is why PackDate(1995, ...) gives 15.
  Put(golden, 152, {0x00, 0x00, 0xAC, 0x1E});  // 12 May 1995: (15 << 9 | 5 << 5 | 12) << 16
  Put(golden, 156, {0x02, 0x00, 0x80});         // queue: conferences 2 and 24
  PutText(golden, 254, "DEMOBBS");
  // 0x10, 0x27 read low byte first is 10000, the DownloadBytes value.
  Put(golden, 263, {1, 0, 1, 0, 0, 1, 80, 24, 3, 0, 2, 7, 1, 1, 0x10, 0x27, 0, 0});
  PutText(golden, 281, "12-01-26");
  Put(golden, 290, {10, 0, 1, 0xB1});  // OrgSecurity, ChatsToday, unused byte 293
  PutText(golden, 294, "PRIV.TXT");
  Put(golden, 310, {5, 0, 0xC1, 0xC2, 0xC3});

  HostUser u = DecodeHostUser(golden);
  EXPECT_EQ(u.LogonName, "John Smith");
  EXPECT_EQ(u.Password, "secret");
  EXPECT_EQ(u.UserSecurity, 10);
  EXPECT_EQ(u.Uploads, 1);
  EXPECT_EQ(u.TotalDownloadK, 4);
  EXPECT_EQ(u.TimesOn, 42);
  EXPECT_EQ(u.LastFileArea, 1);
  EXPECT_EQ(u.FirstLogOn, "01-01-95");
  EXPECT_EQ(u.Subscription, 0x1EAC0000u);
  EXPECT_EQ(u.Subscription, util::PackDate(1995, 5, 12));
  EXPECT_EQ(u.ConferenceFlags[0], 2);
  EXPECT_EQ(u.ConferenceFlags[2], 0x80);
  EXPECT_EQ(u.QwkBbsId, "DEMOBBS");
  EXPECT_TRUE(u.AllowPurge && u.ScrollBack && u.UserDeleted);
  EXPECT_EQ(u.LineLength, 80);
  EXPECT_EQ(u.ChatsAllowed, 1);
  EXPECT_EQ(u.DownloadBytes, 10000);
  EXPECT_EQ(u.NewFilesCheck, "12-01-26");
  EXPECT_EQ(u.OrgSecurity, 10);
  EXPECT_EQ(u.ChatsToday, 1);
  EXPECT_EQ(u.PrivFile, "PRIV.TXT");
  EXPECT_EQ(u.MessagesLeft, 5);

  u.MessagesLeft = 6;
  EncodeHostUser(u);
  auto expected = golden;
  expected[310] = std::byte{6};
  // Bytes 140 to 142, 293 and 312 to 314 belong to no field. They must still match the golden
  // after encoding.
  EXPECT_EQ(u.Raw, expected);  // every byte it does not use unchanged
}

}  // namespace
