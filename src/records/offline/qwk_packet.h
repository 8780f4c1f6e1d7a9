// The QWK offline mail packet and its REP answer, as readers of every BBS
// family know them.
//
// A packet is a ZIP of CONTROL.DAT (the board and its conferences, CR LF
// lines), MESSAGES.DAT (128-byte blocks: a first block of the producer's
// words, then per message a header block and its text, lines ended by
// 0xE3 and the last block filled with blanks), one <conference>.NDX per
// conference and PERSONAL.NDX (5-byte entries: the header's block number as
// a Microsoft binary float, then a conference byte), DOOR.ID, and the
// sysop's welcome, news and goodbye screens. Names, addressees and subjects
// longer than the 25 characters of a header travel QWKE's way: as "To: ",
// "From: " and "Subject: " lines at the top of the text.
//
// A byte that would end a line where it stands (0xE3, which code page 437
// also shows as the letter pi, and CR, LF and NUL in a field) travels as a "?",
// in fields and text alike: a reader would otherwise cut the subject at it
// or break the text there. Numbers wider than their fields (the message
// number's 7 digits, the reference's 8) are left blank, never cut: a cut
// number would name another message.
//
// A REP is a ZIP holding <BBSID>.MSG: a first block with the board's id,
// then messages laid out as above, the conference number in the header's
// number field. It comes from outside and is read as such: every fault is
// found and named, per message where the rest can still be read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace offline {

inline constexpr std::size_t QwkBlock = 128;
inline constexpr std::size_t QwkField = 25;  // To, From, Subject in a header
inline constexpr char QwkLineEnd = '\xE3';
inline constexpr char QwkStandIn = '?';
inline constexpr std::int32_t QwkLargestNumber = 9999999;      // 7 digits
inline constexpr std::int32_t QwkLargestReference = 99999999;  // 8 digits

// A header field as a packet carries it: bytes that would end a line
// replaced by the stand-in.
std::string QwkCarriedField(std::string_view field);
// A message's stored text (the .DAT's bytes: 0x01 ends a line, CR and LF
// are not text) as a packet carries it: lines ended by 0xE3, a 0xE3 of the
// text replaced by the stand-in.
std::string QwkTextFromStored(std::string_view stored);

struct QwkHeader {
  char Status = ' ';            // ' ' public, '+' private (unread)...
  std::int32_t Number = 0;      // the message number; in a REP the conference
  std::string Date;             // "MM-DD-YY"
  std::string Time;             // "hh:mm"
  std::string To, From, Subject;
  std::int32_t Reference = 0;   // the message this one answers
  std::uint32_t Blocks = 0;     // header and text blocks
  bool Active = true;
  std::uint16_t Conference = 0;
  std::uint16_t LogicalNumber = 0;  // its place in the packet, from 1
  bool NumberValid = true;      // decoded: the number field held digits
  bool BlocksValid = true;      // decoded: the block count held digits
};

std::array<std::byte, QwkBlock> EncodeQwkHeader(const QwkHeader& header);
QwkHeader DecodeQwkHeader(std::string_view block);
bool IsPrivateStatus(char status);

// The first block of MESSAGES.DAT.
std::string MessagesDatFirstBlock();
// One message for MESSAGES.DAT: the header block and the text blocks, with
// QWKE lines for fields longer than a header holds. `text` is the stored
// text with its lines ended by QwkLineEnd. Header.Blocks is set.
std::string EncodePacketMessage(QwkHeader header, std::string_view text);

// The Microsoft binary format float of a whole number, as .NDX files hold
// block numbers, and back.
std::array<std::byte, 4> MsbinFromNumber(std::uint32_t n);
std::uint32_t NumberFromMsbin(const std::array<std::byte, 4>& bytes);
// One .NDX entry.
std::string NdxEntry(std::uint32_t block, std::uint8_t conference);

struct ControlInfo {
  std::string BbsName, City, Phone, Sysop, BbsId;
  std::string Created;   // "MM-DD-YYYY,hh:mm:ss"
  std::string UserName;  // upper case
  std::uint32_t MessageCount = 0;
  std::vector<std::pair<std::uint16_t, std::string>> Conferences;
  std::string Welcome = "HELLO", News = "NEWS", Goodbye = "GOODBYE";
};
std::string ControlDat(const ControlInfo& info);
// DOOR.ID: the door, its version, the system, and the control messages it
// takes (none are acted on; the lines are there because readers look).
std::string DoorId(std::string_view version);

// A REP message as read: the header, the fields with QWKE lines taken from
// the text, the body lines, and why it may not be stored ("" when it may).
struct RepMessage {
  QwkHeader Header;
  std::uint16_t Conference = 0;
  std::string To, Subject;
  bool Private = false;
  std::vector<std::string> Lines;
  std::string Problem;
};

struct RepPacket {
  std::string Problem;  // the whole packet was refused
  std::vector<RepMessage> Messages;
};

// One message of a packet's MESSAGES.DAT read back as a reader reads it:
// the header, the fields with their QWKE lines, the text lines. `at` is
// the header's block; false when the blocks are not there.
struct PacketMessage {
  QwkHeader Header;
  std::string To, From, Subject;
  std::vector<std::string> Lines;
};
bool ReadPacketMessage(std::string_view bytes, std::size_t at, PacketMessage& message, std::size_t& blocks);

// Read a REP's <BBSID>.MSG. Messages past a fault that makes the rest
// unreadable (a block count past the end, a block cut short) are not read;
// that fault is the last message's problem.
RepPacket ParseRep(std::string_view bytes, std::string_view bbsId);

}  // namespace offline
