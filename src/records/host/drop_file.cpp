// Reading and rewriting SFDOORS.DAT.
#include "host/drop_file.h"

#include <array>

#include "platform/dos_files.h"
#include "util/text.h"

namespace host {

DropInfo Drop;

namespace {

enum class Kind { Word, Long, Text };

struct FieldSpec {
  Kind FieldKind;
  std::uint16_t DropInfo::*Word = nullptr;
  std::int32_t DropInfo::*Long = nullptr;
  std::string DropInfo::*Text = nullptr;
};

constexpr FieldSpec W(std::uint16_t DropInfo::*m) { return {Kind::Word, m, nullptr, nullptr}; }
constexpr FieldSpec L(std::int32_t DropInfo::*m) { return {Kind::Long, nullptr, m, nullptr}; }
constexpr FieldSpec T(std::string DropInfo::*m) { return {Kind::Text, nullptr, nullptr, m}; }

// Lines 1 to 33, in file order.
const std::array<FieldSpec, 33> Fields = {
    W(&DropInfo::UserNumber),     T(&DropInfo::UserName),        T(&DropInfo::Field3),
    T(&DropInfo::FirstName),      L(&DropInfo::BaudRate),        W(&DropInfo::ComPort),
    W(&DropInfo::MinutesLeft),    L(&DropInfo::Field8),          T(&DropInfo::BbsPath),
    T(&DropInfo::AnsiFlag),       W(&DropInfo::SecurityLevel),   L(&DropInfo::Field12),
    L(&DropInfo::Field13),        W(&DropInfo::ExtraMinutes),    L(&DropInfo::SessionStart),
    L(&DropInfo::SecondsAllowed), T(&DropInfo::Field17),         T(&DropInfo::Field18),
    T(&DropInfo::CallerRateFlag), L(&DropInfo::LockedRate),      T(&DropInfo::ErrorCorrection),
    W(&DropInfo::LastConference), W(&DropInfo::Field23),         W(&DropInfo::NodeNumber),
    W(&DropInfo::Field25),        W(&DropInfo::Field26),         L(&DropInfo::Field27),
    L(&DropInfo::Field28),        W(&DropInfo::Field29),         W(&DropInfo::Field30),
    T(&DropInfo::Field31),        T(&DropInfo::City),            W(&DropInfo::Field33),
};

// A DOS text stream: Ctrl-Z or the end of the bytes ends it.
struct TextCursor {
  std::string_view Bytes;
  std::size_t Pos = 0;

  bool AtEnd() const { return Pos >= Bytes.size() || Bytes[Pos] == '\x1A'; }
  bool AtLineEnd() const { return AtEnd() || Bytes[Pos] == '\r' || Bytes[Pos] == '\n'; }

  // A field's text, cut at 255; with `whole`, the line as it stands.
  std::string ReadText(bool whole = false) {
    std::string text;
    while (!AtLineEnd()) {
      if (whole || text.size() < util::MaxTextLength) text += Bytes[Pos];
      ++Pos;
    }
    return text;
  }

  void SkipLine() {
    while (!AtLineEnd()) ++Pos;
    if (AtEnd()) return;
    if (Bytes[Pos++] == '\r' && !AtEnd() && Bytes[Pos] == '\n') ++Pos;
  }

  // A number token after blanks, tabs and line ends; 0 at the end.
  bool ReadNumber(std::int32_t& value) {
    while (!AtEnd() && (Bytes[Pos] == ' ' || Bytes[Pos] == '\t' || Bytes[Pos] == '\r' || Bytes[Pos] == '\n'))
      ++Pos;
    value = 0;
    if (AtEnd()) return true;
    std::size_t start = Pos;
    while (!AtEnd() && static_cast<unsigned char>(Bytes[Pos]) > ' ') ++Pos;
    return util::ParseWholeNumber(Bytes.substr(start, Pos - start), value, false);
  }
};

}  // namespace

bool ParseDropFile(std::string_view bytes, DropInfo& info, int& badLine) {
  info = DropInfo{};
  // Numbers past the end read as 0, but a file with nothing in it at all is
  // no caller's: line 1 is missing (a host that failed to write it).
  std::string_view content = bytes.substr(0, bytes.find('\x1a'));
  if (content.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    badLine = 1;
    return false;
  }
  TextCursor cursor{bytes};
  for (std::size_t i = 0; i < Fields.size(); ++i) {
    const FieldSpec& field = Fields[i];
    if (field.FieldKind == Kind::Text) {
      info.*field.Text = cursor.ReadText();
      // A NUL would cut the path short where the system opens it.
      if (field.Text == &DropInfo::BbsPath && info.BbsPath.find('\0') != std::string::npos) {
        badLine = static_cast<int>(i) + 1;
        return false;
      }
    } else {
      std::int32_t value = 0;
      if (!cursor.ReadNumber(value)) {
        badLine = static_cast<int>(i) + 1;
        return false;
      }
      if (field.FieldKind == Kind::Word)
        info.*field.Word = static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFF);
      else
        info.*field.Long = value;
    }
    cursor.SkipLine();
  }
  if (cursor.AtEnd()) return true;
  info.ExtraLine = cursor.ReadText();
  cursor.SkipLine();
  while (!cursor.AtEnd()) {
    info.LaterLines.push_back(cursor.ReadText(true));
    cursor.SkipLine();
  }
  return true;
}

std::string FormatDropFile(const DropInfo& info) {
  std::string bytes;
  for (const FieldSpec& field : Fields) {
    switch (field.FieldKind) {
      case Kind::Word:
        bytes += std::to_string(info.*field.Word);
        break;
      case Kind::Long:
        bytes += std::to_string(info.*field.Long);
        break;
      case Kind::Text:
        bytes += info.*field.Text;
        break;
    }
    bytes += "\r\n";
  }
  // Line 34 is written when it was read, and always when later lines follow
  // it, so that those keep their line numbers.
  if (info.ExtraLine != "NONE" || !info.LaterLines.empty()) bytes += info.ExtraLine + "\r\n";
  for (const std::string& line : info.LaterLines) bytes += line + "\r\n";
  return bytes;
}

std::optional<std::string> LoadDropFile(const std::string& path, DropInfo& info) {
  std::string bytes;
  if (platform::ReadWholeFile(path, bytes) != platform::DosOk)
    return " \xFE Unable to load BBS file \"" + path + "\".";
  int badLine = 0;
  if (!ParseDropFile(bytes, info, badLine))
    return " \xFE Problem with format of line [" + std::to_string(badLine) + "] of BBS file \"" + path + "\".";
  return std::nullopt;
}

int WriteDropFile(const std::string& path, const DropInfo& info) {
  return platform::ReplaceWholeFile(path, FormatDropFile(info));
}

}  // namespace host
