// QWK and REP packets: the program's codecs against the tests' own reader
// and writer, and the hostile REPs.
#include "offline/qwk_packet.h"

#include <gtest/gtest.h>

#include "support/qwk_reader.h"
#include "users/offline_settings.h"

namespace {

using namespace offline;

// Ends each given line with QwkLineEnd, the line terminator that EncodePacketMessage's text
// carries; an empty list gives an empty text.
std::string Text(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + QwkLineEnd;
  return text;
}

// Encodes two messages after the first block and reads them back with the tests' own reader. The
// first is checked field by field. The second checks that fields too long for the fixed header are
// cut there to 25 characters and repeated whole in leading "To:" and "Subject:" lines, followed by
// a blank line and then the text.
TEST(QwkPacket, MessagesReadAsTheFormatDescribesThem) {
  QwkHeader h;
  h.Status = '+';
  h.Number = 4711;
  h.Date = "12-13-26";
  h.Time = "09:05";
  h.To = "Ann Lee";
  h.From = "Bob Jones";
  h.Subject = "Short";
  h.Reference = 4700;
  h.Conference = 300;
  h.LogicalNumber = 2;
  // The tests' reader reports header block 2 for this message, so MessagesDatFirstBlock supplies
  // exactly one block ahead of it.
  std::string dat = MessagesDatFirstBlock() + EncodePacketMessage(h, Text({"Hello Ann,", "", "\xE9t\xE9 in CP437."}));
  // Every field longer than the header holds goes QWKE's way, whole.
  QwkHeader longer = h;
  longer.To = "Somebody With A Very Long Name Indeed";
  longer.Subject = std::string(60, 's');
  longer.Status = ' ';
  // Text of exactly one block: the line end still fits no more, a second block follows.
  dat += EncodePacketMessage(longer, std::string(127, 'x') + QwkLineEnd);

  auto messages = testsupport::ReadMessagesDat(dat);
  ASSERT_EQ(messages.size(), 2u);
  const auto& a = messages[0];
  EXPECT_EQ(a.Status, '+');
  EXPECT_EQ(a.Number, "4711");
  EXPECT_EQ(a.Date, "12-13-26");
  EXPECT_EQ(a.Time, "09:05");
  EXPECT_EQ(a.To, "Ann Lee");
  EXPECT_EQ(a.From, "Bob Jones");
  EXPECT_EQ(a.Subject, "Short");
  EXPECT_EQ(a.Reference, "4700");
  EXPECT_EQ(a.Active, 0xE1);
  EXPECT_EQ(a.Conference, 300);
  EXPECT_EQ(a.Logical, 2);
  EXPECT_EQ(a.HeaderBlock, 2u);
  EXPECT_EQ(a.Lines, (std::vector<std::string>{"Hello Ann,", "", "\xE9t\xE9 in CP437."}));
  const auto& b = messages[1];
  EXPECT_EQ(b.To, longer.To.substr(0, 25));
  EXPECT_EQ(b.Subject, std::string(25, 's'));
  ASSERT_GE(b.Lines.size(), 4u);
  EXPECT_EQ(b.Lines[0], "To: " + longer.To);
  EXPECT_EQ(b.Lines[1], "Subject: " + longer.Subject);
  EXPECT_EQ(b.Lines[2], "");
  EXPECT_EQ(b.Lines[3], std::string(127, 'x'));
  // The second header follows directly after every block of the first message, so its block number
  // is 2 plus the first message's block count.
  EXPECT_EQ(b.HeaderBlock, 2u + static_cast<std::size_t>(a.Blocks));
}

// MsbinFromNumber's bytes are compared with fixed expected values. A spread of numbers then
// round-trips through an NDX entry read by ReadNdx and through NumberFromMsbin. The 7 is the
// second value ReadNdx must report for each entry.
TEST(QwkPacket, IndexNumbersAreMicrosoftBinaryFloats) {
  struct Case {
    std::uint32_t Number;
    std::array<unsigned char, 4> Bytes;
  };
  for (const Case& c : {Case{0, {0, 0, 0, 0}}, Case{1, {0, 0, 0, 0x81}}, Case{2, {0, 0, 0, 0x82}},
                        Case{3, {0, 0, 0x40, 0x82}}, Case{10, {0, 0, 0x20, 0x84}}, Case{100, {0, 0, 0x48, 0x87}}}) {
    auto m = MsbinFromNumber(c.Number);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(static_cast<unsigned char>(m[i]), c.Bytes[i]) << c.Number << " byte " << i;
  }
  // The values lie on both sides of 128 and 65536 and reach 1000000, so the round trip is checked
  // beyond one and two bytes of magnitude.
  for (std::uint32_t n : {1u, 2u, 77u, 128u, 4095u, 65537u, 1000000u}) {
    std::string entry = NdxEntry(n, 7);
    auto read = testsupport::ReadNdx(entry);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].first, n);
    EXPECT_EQ(read[0].second, 7);
    EXPECT_EQ(NumberFromMsbin(MsbinFromNumber(n)), n);
  }
}

TEST(QwkPacket, ControlFileAndDoorId) {
  ControlInfo info;
  info.BbsName = "The Board";
  info.City = "Town, ST";
  info.Sysop = "Sam Sysop";
  info.BbsId = "BOARD";
  info.Created = "12-13-2026,09:05:00";
  info.UserName = "ANN LEE";
  info.MessageCount = 3;
  info.Conferences = {{1, "General"}, {7, "Chatter"}};
  std::string text = ControlDat(info);
  // The whole output is compared at once, so any added, dropped or reordered line breaks this
  // expectation. Every line, empty ones included, ends in CRLF.
  EXPECT_EQ(text,
            "The Board\r\nTown, ST\r\n\r\nSam Sysop\r\n00000,BOARD\r\n12-13-2026,09:05:00\r\nANN LEE\r\n\r\n0\r\n3\r\n"
            "1\r\n1\r\nGeneral\r\n7\r\nChatter\r\nHELLO\r\nNEWS\r\nGOODBYE\r\n");
  std::string door = DoorId("0.45c");
  // Only the presence of each line is checked, so DoorId may order them freely. The CRLF in each
  // pattern ties the value to its line end, so "VERSION = 0.45cX" would not match.
  for (const char* line : {"DOOR = VOREK\r\n", "VERSION = 0.45c\r\n", "SYSTEM = VOREK\r\n", "CONTROLNAME = VOREK\r\n",
                           "CONTROLTYPE = ADD\r\n", "CONTROLTYPE = DROP\r\n", "MIXEDCASE = YES\r\n"})
    EXPECT_NE(door.find(line), std::string::npos) << line;
}

// The REP writer is given "board" in lower case while ParseRep expects "BOARD", and no problem
// results, so the board check ignores case.
TEST(RepPacket, RepliesAsReadersWriteThem) {
  testsupport::RepReply plain;
  plain.Conference = 3;
  plain.To = "BOB JONES";
  plain.Subject = "Re: Short";
  plain.Reference = "4711";
  plain.Lines = {"Thanks Bob.", "", "Ann"};
  testsupport::RepReply qwke;
  qwke.Status = '+';
  // ParseRep takes To and Subject from these leading lines and removes them, the "From:" line and
  // the blank line from Lines. The '+' status comes out as Private.
  qwke.Lines = {"To: Somebody With A Very Long Name Indeed", "From: Forged Name", "Subject: A subject longer than the field",
                "", "Body."};
  // An empty Problem on the packet and on each message is what marks success.
  RepPacket rep = ParseRep(testsupport::WriteRepMessages("board", {plain, qwke}), "BOARD");
  ASSERT_EQ(rep.Problem, "");
  ASSERT_EQ(rep.Messages.size(), 2u);
  const RepMessage& a = rep.Messages[0];
  EXPECT_EQ(a.Problem, "");
  EXPECT_EQ(a.Conference, 3);
  EXPECT_EQ(a.To, "BOB JONES");
  EXPECT_EQ(a.Subject, "Re: Short");
  EXPECT_EQ(a.Header.Reference, 4711);
  EXPECT_FALSE(a.Private);
  EXPECT_EQ(a.Lines, (std::vector<std::string>{"Thanks Bob.", "", "Ann"}));
  const RepMessage& b = rep.Messages[1];
  EXPECT_EQ(b.To, "Somebody With A Very Long Name Indeed");
  EXPECT_EQ(b.Subject, "A subject longer than the field");
  EXPECT_TRUE(b.Private);
  EXPECT_EQ(b.Lines, (std::vector<std::string>{"Body."}));
}

// Each case names either a problem for the whole packet, with no messages read, or the problems of
// the messages read in order, with an empty string for a message that read fine.
TEST(RepPacket, HostileRepliesAreNamed) {
  testsupport::RepReply good;
  std::string twoGood = testsupport::WriteRepMessages("BOARD", {good, good});
  struct Case {
    const char* Name;
    std::string Bytes;
    std::string PacketProblem;                 // the whole packet refused
    std::vector<std::string> MessageProblems;  // otherwise, per message read
  };
  testsupport::RepReply pastTheEnd = good;
  pastTheEnd.BlocksOverride = "99";
  testsupport::RepReply notANumber = good;
  notANumber.BlocksOverride = "x1";
  testsupport::RepReply control = good;
  control.To = "EVIL\x1B[2J";
  testsupport::RepReply deleted = good;
  deleted.Deleted = true;
  testsupport::RepReply noSubject = good;
  noSubject.Subject = "";
  for (const Case& c : std::vector<Case>{
           {"shorter than a block", "BOARD", "the reply file is shorter than its first block", {}},
           {"another board's", testsupport::WriteRepMessages("OTHER", {good}), "the reply packet is for another board (OTHER)", {}},
           {"a block count past the end", testsupport::WriteRepMessages("BOARD", {good, pastTheEnd, good}), "",
            {"", "its block count runs past the end of the file"}},
           {"a block count that is no number", testsupport::WriteRepMessages("BOARD", {notANumber, good}), "",
            {"its block count is not a number"}},
           {"cut short", twoGood.substr(0, twoGood.size() - 100), "", {"", "its last block is cut short"}},
           {"a stray piece after the last message", twoGood + "xyz", "", {"", "", "the last block is cut short"}},
           {"control bytes in a field", testsupport::WriteRepMessages("BOARD", {control, good}), "",
            {"a header field holds control characters", ""}},
           {"deleted, no subject", testsupport::WriteRepMessages("BOARD", {deleted, noSubject}), "",
            {"it is marked deleted", "it has no subject"}},
       }) {
    // Every case is parsed against "BOARD", so the case written for "OTHER" is refused as a whole.
    RepPacket rep = ParseRep(c.Bytes, "BOARD");
    EXPECT_EQ(rep.Problem, c.PacketProblem) << c.Name;
    std::vector<std::string> problems;
    for (const RepMessage& m : rep.Messages) problems.push_back(m.Problem);
    EXPECT_EQ(problems, c.MessageProblems) << c.Name;
  }
}

// Settings are formatted, split back into lines, and then unreadable lines are appended. The
// expected values equal those formatted, so none of the appended lines changes a setting, not even
// "7x", which begins with digits.
TEST(OfflineSettingsFile, KeepsWhatItWasGivenAndSkipsWhatItCannotRead) {
  users::OfflineSettings s;
  s.QueueOnly = false;
  s.Chosen = {1, 7, 300};
  s.PerConference = 50;
  s.Total = 900;
  s.StoredMarks = {0x1, 0xFFFFFFFFFFFFFFFFull, 0xABCDEF};
  std::string text = users::FormatOfflineSettings(s);
  std::vector<std::string> lines;
  // Splits the formatted text at each CRLF into the separate lines ParseOfflineSettings takes.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  lines.push_back("garbage without an equals sign");
  lines.push_back("chosen=1,x,-4,7,300");
  lines.push_back("limit.total=lots");
  lines.push_back("limit.total=7x");               // half a number: the line is unreadable, not 7
  lines.push_back("limit.conference=12 34");
  users::OfflineSettings read = users::ParseOfflineSettings(lines);
  EXPECT_FALSE(read.QueueOnly);
  EXPECT_EQ(read.Chosen, (std::vector<std::int16_t>{1, 7, 300}));
  EXPECT_EQ(read.PerConference, 50u);
  EXPECT_EQ(read.Total, 900u);
  EXPECT_EQ(read.StoredMarks, s.StoredMarks);
  // With no lines at all QueueOnly comes out true, so the false read above came from the formatted
  // text and not from a default.
  EXPECT_TRUE(users::ParseOfflineSettings({}).QueueOnly);
}

// 0xE3 ends a line in a packet, and is also code page 437's pi: a pi (or a
// CR, LF or NUL) in a field travels as "?", in the header and in its QWKE
// line alike, and in the text as well, so that no reader cuts a field or a
// line at it. The tests' own reader sees every field and line whole.
TEST(QwkPacket, BytesThatWouldEndALineTravelAsAStandIn) {
  // To and From fit the header; the subject does not, so it also travels whole in a QWKE
  // "Subject:" line. Its header copy, cut at 25 characters, ends at "3.14159".
  QwkHeader h;
  h.Number = 12;
  h.To = "Pi \xE3 Lover";
  h.From = "Bob\r\nJones";
  h.Subject = "The value of \xE3 is 3.14159, as all know";  // longer than a header holds
  // QwkTextFromStored turns each stored 0x01 mark into a packet line end. In the text a pi becomes
  // "?", while CR and LF vanish: "Second\r\n line" comes out as "Second line". In the From field
  // each of them became "?".
  std::string text = QwkTextFromStored("First \xE3 line\x01" "Second\r\n line\x01");
  std::string dat = MessagesDatFirstBlock() + EncodePacketMessage(h, text);
  auto messages = testsupport::ReadMessagesDat(dat);
  ASSERT_EQ(messages.size(), 1u);
  const auto& m = messages[0];
  EXPECT_EQ(m.To, "Pi ? Lover");
  EXPECT_EQ(m.From, "Bob??Jones");
  EXPECT_EQ(m.Subject, "The value of ? is 3.14159");
  EXPECT_EQ(m.Lines, (std::vector<std::string>{"Subject: The value of ? is 3.14159, as all know", "", "First ? line",
                                               "Second line"}));
  PacketMessage read;
  std::size_t blocks = 0;
  // The program's own reader takes the full subject from the QWKE line and drops that line and its
  // blank line from Lines.
  ASSERT_TRUE(ReadPacketMessage(dat, 1, read, blocks));
  EXPECT_EQ(read.Subject, "The value of ? is 3.14159, as all know");
  EXPECT_EQ(read.Lines, (std::vector<std::string>{"First ? line", "Second line"}));
}

// A number wider than its field is never cut (a cut number names another
// message): the field is left blank, and a reply to it carries no
// reference.
TEST(QwkPacket, NumbersWiderThanTheirFieldsAreLeftBlank) {
  struct Case {
    std::int32_t Number, Reference;
    std::string NumberField, ReferenceField;
  };
  // The number field holds 7 digits and the reference field 8: 9999999 and 99999999 fit, while
  // 10000000 and 100000000 come out blank. A blank number does not blank a reference that fits.
  for (const Case& c : std::vector<Case>{{9999999, 99999999, "9999999", "99999999"},
                                         {10000000, 100000000, "", ""},
                                         {2147483647, 5, "", "5"}}) {
    QwkHeader h;
    h.Number = c.Number;
    h.Reference = c.Reference;
    h.Subject = "s";
    // A one-line text, "x" and its line end, suffices, since only the header fields are checked.
    auto messages = testsupport::ReadMessagesDat(MessagesDatFirstBlock() + EncodePacketMessage(h, "x\xE3"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Number, c.NumberField) << c.Number;
    EXPECT_EQ(messages[0].Reference, c.ReferenceField) << c.Reference;
  }
}

// A text whose first line a reader would take for a QWKE line stays text.
TEST(QwkPacket, ATextLineThatLooksLikeAFieldLineStaysText) {
  // To and Subject are short, so the header needs no QWKE lines. ReadPacketMessage must still keep
  // "To:" as the first text line and leave To as "All".
  QwkHeader h;
  h.Subject = "Short";
  h.To = "All";
  std::string dat = MessagesDatFirstBlock() + EncodePacketMessage(h, "To: the whole board\xE3" "Hello\xE3");
  PacketMessage read;
  std::size_t blocks = 0;
  ASSERT_TRUE(ReadPacketMessage(dat, 1, read, blocks));
  EXPECT_EQ(read.To, "All");
  EXPECT_EQ(read.Subject, "Short");
  EXPECT_EQ(read.Lines, (std::vector<std::string>{"To: the whole board", "Hello"}));
}

}  // namespace
