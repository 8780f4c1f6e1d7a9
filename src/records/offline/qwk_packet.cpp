// QWK and REP packets: headers, text blocks, indexes, control files.
#include "offline/qwk_packet.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace offline {

namespace {

// A header field: left-aligned, filled with blanks, cut to its width.
void PutField(std::array<std::byte, QwkBlock>& block, std::size_t at, std::size_t width, std::string_view text) {
  // Writes exactly `width` bytes: a longer text is cut at the width and a shorter one is filled
  // out with blanks. The caller keeps `at + width` inside the 128-byte block.
  for (std::size_t i = 0; i < width; ++i)
    block[at + i] = static_cast<std::byte>(i < text.size() ? static_cast<unsigned char>(text[i]) : ' ');
}

// Takes off trailing blanks and NULs only; leading blanks stay. Because substr clamps to the view,
// a block shorter than `at + width` gives a shorter field instead of failing.
std::string GetField(std::string_view block, std::size_t at, std::size_t width) {
  std::string text(block.substr(at, width));
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

// A number field: digits, maybe blanks around them.
bool NumberField(std::string_view block, std::size_t at, std::size_t width, std::int64_t& value) {
  // Trailing blanks are already gone and leading ones are skipped, so "  42 " reads as 42. An
  // all-blank field, or any non-digit between the digits (a blank included), gives false. The
  // running value stops just above 99999999, so at most eight digits are accepted and the 64-bit
  // value cannot overflow.
  std::string text = GetField(block, at, width);
  std::size_t start = text.find_first_not_of(' ');
  if (start == std::string::npos) return false;
  value = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
    if (value > 99999999) return false;
  }
  return true;
}

// Bytes below 0x20 and DEL count. High bytes such as 0xE3 do not, and neither do the code page 437
// letters.
bool HasControlBytes(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7F;
  });
}

// "To: ", "From: ", "Subject: " at the top of a text, any letter case.
bool TakeKludge(std::string_view line, std::string_view key, std::string& value) {
  // The key is compared ignoring letter case, and the value is the rest of the line less its
  // trailing blanks. For example, "SUBJECT: Hello  " with the key "Subject: " gives "Hello". The
  // space after the colon is part of the key, so "Subject:Hello" does not match.
  if (line.size() < key.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(key[i])))
      return false;
  value = std::string(line.substr(key.size()));
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return true;
}

// Only tells whether a text's own first line would be taken for a QWKE line by TakeKludges.
bool IsKludgeLine(std::string_view line) {
  std::string value;
  return TakeKludge(line, "To: ", value) || TakeKludge(line, "From: ", value) || TakeKludge(line, "Subject: ", value);
}

// A number in a field of `width` digits, or blanks when it does not fit.
std::string NumberText(std::int64_t value, std::int64_t largest) {
  // Zero and negative numbers are blank too. For example, 12345678 against 9999999 gives "", and
  // PutField then fills the whole field with blanks.
  return value > 0 && value <= largest ? std::to_string(value) : std::string();
}

// The text's lines: split at 0xE3 (some readers end lines with LF or CR
// LF), the blanks that fill the last block left out; QWKE lines at the top
// taken into the fields, with the blank line after them.
std::vector<std::string> TextLines(std::string_view text) {
  std::string body(text);
  while (!body.empty() && (body.back() == ' ' || body.back() == '\0')) body.pop_back();
  // Starts with one empty line, so the bytes before the first line end are line one. Each 0xE3 or
  // LF opens a new line, while CR and NUL are dropped, so CR LF ends a line once.
  std::vector<std::string> lines(1);
  for (char c : body) {
    if (c == QwkLineEnd || c == '\n') {
      lines.emplace_back();
    } else if (c != '\r' && c != '\0') {
      lines.back() += c;
    }
  }
  // A text ending in a line end leaves an empty last entry, which is dropped: "a\xE3b\xE3" gives
  // "a", "b". An all-blank text gives no lines at all.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// The Has flags tell a QWKE line with an empty value apart from no line at all.
struct Kludges {
  std::string To, From, Subject;
  bool HasTo = false, HasFrom = false, HasSubject = false;
};

// How many of the first lines are QWKE lines (and the blank after them).
std::size_t TakeKludges(const std::vector<std::string>& lines, Kludges& k) {
  // Each line is tried as To, Subject, then From. The scan stops at the first line that is none of
  // these, and a key given twice keeps its later value.
  std::size_t first = 0;
  std::string value;
  for (; first < lines.size(); ++first) {
    if (TakeKludge(lines[first], "To: ", value)) k.To = value, k.HasTo = true;
    else if (TakeKludge(lines[first], "Subject: ", value)) k.Subject = value, k.HasSubject = true;
    else if (TakeKludge(lines[first], "From: ", value)) k.From = value, k.HasFrom = true;
    else break;
  }
  // The blank line is consumed only after at least one QWKE line, so a text that merely begins
  // with a blank line keeps it.
  if (first > 0 && first < lines.size() && lines[first].empty()) ++first;
  return first;
}

}  // namespace

// Replaces byte for byte, so the result has the field's length and PutField cuts it at the same
// width.
std::string QwkCarriedField(std::string_view field) {
  std::string out(field);
  for (char& c : out)
    if (c == QwkLineEnd || c == '\r' || c == '\n' || c == '\0') c = QwkStandIn;
  return out;
}

// A stored 0x01 becomes the packet's line end, and a 0xE3 already in the text becomes "?" so that
// a reader does not break the line there.
std::string QwkTextFromStored(std::string_view stored) {
  std::string text;
  text.reserve(stored.size());
  for (char c : stored) {
    if (c == '\x01') text += QwkLineEnd;
    else if (c == QwkLineEnd) text += QwkStandIn;
    else if (c != '\r' && c != '\n' && c != '\0') text += c;  // not text, as the reader has it
  }
  return text;
}

bool IsPrivateStatus(char status) {
  // '+' and '*' private (unread, read); '~' and '`' comments to the sysop;
  // '%', '^', '!' and '#' carry passwords, which are private too.
  return std::string_view("+*~`%^!#").find(status) != std::string_view::npos;
}

std::array<std::byte, QwkBlock> EncodeQwkHeader(const QwkHeader& h) {
  std::array<std::byte, QwkBlock> block{};
  block[0] = static_cast<std::byte>(h.Status);
  // The layout is: number in bytes 1–7, date in 8–15, time in 16–20, then To, From and Subject in
  // 25 bytes each, ending at 95.
  PutField(block, 1, 7, NumberText(h.Number, QwkLargestNumber));
  PutField(block, 8, 8, h.Date);
  PutField(block, 16, 5, h.Time);
  PutField(block, 21, QwkField, QwkCarriedField(h.To));
  PutField(block, 46, QwkField, QwkCarriedField(h.From));
  PutField(block, 71, QwkField, QwkCarriedField(h.Subject));
  // Bytes 96–107 are left blank.
  PutField(block, 96, 12, "");
  PutField(block, 108, 8, NumberText(h.Reference, QwkLargestReference));
  PutField(block, 116, 6, std::to_string(h.Blocks));
  // 0xE1 marks an active message and 0xE2 a deleted one. The conference and the logical number
  // follow as little-endian 16-bit words.
  block[122] = static_cast<std::byte>(h.Active ? 0xE1 : 0xE2);
  block[123] = static_cast<std::byte>(h.Conference & 0xFF);
  block[124] = static_cast<std::byte>(h.Conference >> 8);
  block[125] = static_cast<std::byte>(h.LogicalNumber & 0xFF);
  block[126] = static_cast<std::byte>(h.LogicalNumber >> 8);
  block[127] = static_cast<std::byte>(' ');
  return block;
}

QwkHeader DecodeQwkHeader(std::string_view block) {
  QwkHeader h;
  // A short block gives a default header with both validity flags false, which ReadPacketMessage
  // and ParseRep treat as unreadable.
  if (block.size() < QwkBlock) {
    h.NumberValid = h.BlocksValid = false;
    return h;
  }
  h.Status = block[0];
  std::int64_t value = 0;
  h.NumberValid = NumberField(block, 1, 7, value);
  h.Number = h.NumberValid ? static_cast<std::int32_t>(value) : 0;
  h.Date = GetField(block, 8, 8);
  h.Time = GetField(block, 16, 5);
  h.To = GetField(block, 21, QwkField);
  h.From = GetField(block, 46, QwkField);
  h.Subject = GetField(block, 71, QwkField);
  // A reference that is not digits reads as 0, with no flag of its own.
  h.Reference = NumberField(block, 108, 8, value) ? static_cast<std::int32_t>(value) : 0;
  h.BlocksValid = NumberField(block, 116, 6, value);
  h.Blocks = h.BlocksValid ? static_cast<std::uint32_t>(value) : 0;
  // Only 0xE2 counts as deleted; any other byte, blank included, reads as active.
  h.Active = static_cast<unsigned char>(block[122]) != 0xE2;
  h.Conference = static_cast<std::uint16_t>(static_cast<unsigned char>(block[123]) |
                                            static_cast<unsigned char>(block[124]) << 8);
  h.LogicalNumber = static_cast<std::uint16_t>(static_cast<unsigned char>(block[125]) |
                                               static_cast<unsigned char>(block[126]) << 8);
  return h;
}

std::string MessagesDatFirstBlock() {
  std::string first = "Produced by VOREK, the message door.";
  first.resize(QwkBlock, ' ');
  return first;
}

std::string EncodePacketMessage(QwkHeader h, std::string_view text) {
  std::string body;
  // QWKE: what the header cannot hold whole goes at the top of the text.
  // A text whose first line a reader would take for such a line gets the
  // subject's line and the blank after it, so that its own line stays text.
  std::string_view firstLine = text.substr(0, text.find(QwkLineEnd));
  // The first line is the text up to its first 0xE3, or the whole text when there is none.
  const bool guard = IsKludgeLine(firstLine);
  if (h.To.size() > QwkField) body += "To: " + QwkCarriedField(h.To) + QwkLineEnd;
  if (h.From.size() > QwkField) body += "From: " + QwkCarriedField(h.From) + QwkLineEnd;
  // The guard's Subject line is added only when no To or From line was written. Any QWKE line is
  // followed by the blank line, where the reader stops, so the text's own first line already stays
  // text.
  if (h.Subject.size() > QwkField || (guard && body.empty()))
    body += "Subject: " + QwkCarriedField(h.Subject) + QwkLineEnd;
  if (!body.empty()) body += QwkLineEnd;
  body += text;
  if (text.empty() || text.back() != QwkLineEnd) body += QwkLineEnd;  // a text without lines is one empty line
  // For example, a 200-byte body takes 2 text blocks and is filled out to 256 bytes; Blocks is 3,
  // counting the header.
  std::size_t textBlocks = (body.size() + QwkBlock - 1) / QwkBlock;
  body.resize(textBlocks * QwkBlock, ' ');
  h.Blocks = static_cast<std::uint32_t>(textBlocks + 1);
  auto header = EncodeQwkHeader(h);
  std::string out(reinterpret_cast<const char*>(header.data()), header.size());
  out += body;
  return out;
}

std::array<std::byte, 4> MsbinFromNumber(std::uint32_t n) {
  std::array<std::byte, 4> out{};
  if (n == 0) return out;
  // The number is converted to IEEE single precision and its fields are moved into the MSBIN
  // layout.
  auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(n));
  std::uint32_t exponent = (bits >> 23) & 0xFF;
  std::uint32_t mantissa = bits & 0x7FFFFF;  // the sign is 0: block numbers are positive
  out[0] = static_cast<std::byte>(mantissa & 0xFF);
  out[1] = static_cast<std::byte>((mantissa >> 8) & 0xFF);
  out[2] = static_cast<std::byte>((mantissa >> 16) & 0x7F);
  // MSBIN keeps the exponent in the last byte with a bias two above IEEE's. The sign goes in the
  // top bit of the third byte, which is left 0.
  out[3] = static_cast<std::byte>(exponent + 2);
  return out;
}

std::uint32_t NumberFromMsbin(const std::array<std::byte, 4>& b) {
  auto exponent = static_cast<std::uint32_t>(b[3]);
  // An MSBIN exponent byte of 0 means zero, and 1 would fall below IEEE's range once 2 is taken
  // off, so both give 0.
  if (exponent < 2) return 0;
  std::uint32_t mantissa = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                           (static_cast<std::uint32_t>(b[2]) & 0x7F) << 16;
  auto value = std::bit_cast<float>(((exponent - 2) & 0xFF) << 23 | mantissa);
  return static_cast<std::uint32_t>(value);
}

// Each entry is five bytes: the four MSBIN bytes, then the conference.
std::string NdxEntry(std::uint32_t block, std::uint8_t conference) {
  auto m = MsbinFromNumber(block);
  std::string out(reinterpret_cast<const char*>(m.data()), m.size());
  out += static_cast<char>(conference);
  return out;
}

std::string ControlDat(const ControlInfo& info) {
  std::string out;
  auto line = [&out](std::string_view text) {
    out += text;
    out += "\r\n";
  };
  line(info.BbsName);
  line(info.City);
  line(info.Phone);
  line(info.Sysop);
  // The board id follows a fixed "00000," prefix on the same line.
  line("00000," + info.BbsId);
  line(info.Created);
  line(info.UserName);
  line("");
  line("0");
  line(std::to_string(info.MessageCount));
  // This line holds one less than the number of conferences listed, or 0 when none are.
  line(std::to_string(info.Conferences.empty() ? 0 : info.Conferences.size() - 1));
  // Each conference takes two lines, its number and then its name.
  for (const auto& [number, name] : info.Conferences) {
    line(std::to_string(number));
    line(name);
  }
  line(info.Welcome);
  line(info.News);
  line(info.Goodbye);
  return out;
}

std::string DoorId(std::string_view version) {
  std::string out;
  for (std::string_view l : {"DOOR = VOREK", "SYSTEM = VOREK", "CONTROLNAME = VOREK", "CONTROLTYPE = ADD",
                             "CONTROLTYPE = DROP", "CONTROLTYPE = REQUEST", "RECEIPT", "MIXEDCASE = YES",
                             "FIDOTAG = NO"}) {
    out += l;
    out += "\r\n";
    // The VERSION line is written straight after the DOOR line.
    if (l == "DOOR = VOREK") {
      out += "VERSION = ";
      out += version;
      out += "\r\n";
    }
  }
  return out;
}

bool ReadPacketMessage(std::string_view bytes, std::size_t at, PacketMessage& m, std::size_t& blocks) {
  // Only whole blocks count; a partial block at the end is never read.
  const std::size_t total = bytes.size() / QwkBlock;
  if (at >= total) return false;
  m = PacketMessage{};
  m.Header = DecodeQwkHeader(bytes.substr(at * QwkBlock, QwkBlock));
  // Blocks counts the header itself, so it must be at least 1, and the message must end within the
  // whole blocks.
  if (!m.Header.BlocksValid || m.Header.Blocks < 1 || at + m.Header.Blocks > total) return false;
  blocks = m.Header.Blocks;
  std::vector<std::string> lines = TextLines(bytes.substr((at + 1) * QwkBlock, (blocks - 1) * QwkBlock));
  Kludges k;
  std::size_t first = TakeKludges(lines, k);
  // A QWKE line at the top of the text takes the place of the header's cut field.
  m.To = k.HasTo ? k.To : m.Header.To;
  m.From = k.HasFrom ? k.From : m.Header.From;
  m.Subject = k.HasSubject ? k.Subject : m.Header.Subject;
  m.Lines.assign(lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end());
  return true;
}

RepPacket ParseRep(std::string_view bytes, std::string_view bbsId) {
  RepPacket packet;
  if (bytes.size() < QwkBlock) {
    packet.Problem = "the reply file is shorter than its first block";
    return packet;
  }
  // The first block, less its trailing blanks and NULs, is compared with the expected id, with
  // both upper-cased. For example, "abc" padded with blanks matches "ABC".
  std::string id = GetField(bytes.substr(0, QwkBlock), 0, QwkBlock);
  std::string wanted(bbsId);
  std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  std::transform(wanted.begin(), wanted.end(), wanted.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (id != wanted) {
    packet.Problem = "the reply packet is for another board (" + std::string(id.substr(0, 20)) + ")";
    return packet;
  }
  const std::size_t blocks = bytes.size() / QwkBlock;
  // Example: a 1000-byte file has 7 whole blocks and 104 bytes left over, so cutShort is true.
  const bool cutShort = bytes.size() % QwkBlock != 0;
  std::size_t at = 1;
  // The loop runs one extra time when it reaches the partial trailing block, so that the partial
  // block is reported as a message's problem.
  while (at < blocks || (at == blocks && cutShort)) {
    RepMessage m;
    if (at == blocks) {
      m.Problem = "the last block is cut short";
      packet.Messages.push_back(std::move(m));
      break;
    }
    std::string_view headerBlock = bytes.substr(at * QwkBlock, QwkBlock);
    m.Header = DecodeQwkHeader(headerBlock);
    const QwkHeader& h = m.Header;
    if (!h.BlocksValid || h.Blocks < 1) {
      m.Problem = "its block count is not a number";
      packet.Messages.push_back(std::move(m));
      break;
    }
    if (at + h.Blocks > blocks) {
      // If the count reaches exactly into the partial block, that block is named as cut short;
      // anything further runs past the file.
      m.Problem = cutShort && at + h.Blocks == blocks + 1 ? "its last block is cut short"
                                                         : "its block count runs past the end of the file";
      packet.Messages.push_back(std::move(m));
      break;
    }
    std::string_view text = bytes.substr((at + 1) * QwkBlock, (h.Blocks - 1) * QwkBlock);
    at += h.Blocks;

    // Readers put the conference in the number field; the binary word is
    // the fallback.
    m.Conference = h.NumberValid && h.Number > 0 && h.Number <= 0xFFFF ? static_cast<std::uint16_t>(h.Number)
                                                                        : h.Conference;
    m.To = h.To;
    m.Subject = h.Subject;
    m.Private = IsPrivateStatus(h.Status);
    std::vector<std::string> lines = TextLines(text);
    Kludges k;  // the sender is never the packet's word: its From is not used
    std::size_t first = TakeKludges(lines, k);
    if (k.HasTo) m.To = k.To;
    if (k.HasSubject) m.Subject = k.Subject;
    m.Lines.assign(lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end());

    // Only the first problem found is kept, checked in this order. Every message, problem or not,
    // goes into the list, so the caller can name each one refused.
    if (!h.Active) m.Problem = "it is marked deleted";
    else if (HasControlBytes(m.To) || HasControlBytes(m.Subject) || HasControlBytes(h.From))
      m.Problem = "a header field holds control characters";
    else if (m.Subject.empty())
      m.Problem = "it has no subject";
    packet.Messages.push_back(std::move(m));
  }
  return packet;
}

}  // namespace offline
