// The fuzz targets (see fuzz_targets.h).
#include "fuzz_targets.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>
#include <string>

#include "config/configuration.h"
#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/message_text.h"
#include "msgbase/origin_address.h"
#include "msgbase/records.h"
#include "offline/qwk_packet.h"
#include "platform/caller_line.h"
#include "terminal/ansi_interpreter.h"
#include "terminal/cp437.h"
#include "terminal/key_decoder.h"
#include "terminal/screen_model.h"
#include "terminal/shown_text.h"
#include "users/profile_file.h"
#include "writer/editor_text.h"

namespace fuzzing {

namespace {

void Require(bool promise) {
  if (!promise) std::abort();
}

std::string_view Text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The drop file: what parses can be written and parses again the same.
void DropFile(const std::uint8_t* data, std::size_t size) {
  host::DropInfo info;
  int bad = 0;
  if (!host::ParseDropFile(Text(data, size), info, bad)) {
    Require(bad >= 1 && bad <= 39);
    return;
  }
  host::DropInfo again;
  Require(host::ParseDropFile(host::FormatDropFile(info), again, bad));
  Require(again.UserNumber == info.UserNumber && again.SecurityLevel == info.SecurityLevel);
}

// Configuration lines, as the file holds them, with and without a drop file.
void Configuration(const std::uint8_t* data, std::size_t size) {
  std::string_view text = Text(data, size);
  for (bool dropFileGiven : {false, true}) {
    config::Settings = {};
    host::Drop = {};
    std::size_t at = 0;
    while (at <= text.size()) {
      std::size_t end = text.find_first_of("\r\n", at);
      if (end == std::string_view::npos) end = text.size();
      config::ApplyConfigurationLine(std::string(text.substr(at, end - at)), dropFileGiven);
      at = end + 1;
    }
    Require(config::Settings.MessageDirectory.find('\0') == std::string::npos);
  }
}

// Every record of the host's and our files: decoded from any bytes, and
// written back unchanged byte for byte.
template <class Record, class Decode, class Encode>
void RoundTrip(std::span<const std::byte> bytes, Decode decode, Encode encode) {
  std::array<std::byte, Record::Size> raw{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), raw.size()), raw.begin());
  Record record = decode(std::span<const std::byte>(raw));
  encode(record);
  Require(record.Raw == raw);
}

void Records(const std::uint8_t* data, std::size_t size) {
  auto bytes = std::as_bytes(std::span(data, size));
  RoundTrip<msgbase::MessageHeader>(bytes, msgbase::DecodeHeader, msgbase::EncodeHeader);
  RoundTrip<msgbase::Conference>(bytes, msgbase::DecodeConference, msgbase::EncodeConference);
  RoundTrip<msgbase::HostUser>(bytes, msgbase::DecodeHostUser, msgbase::EncodeHostUser);
  RoundTrip<msgbase::TextSegment>(bytes, msgbase::DecodeSegment, msgbase::EncodeSegment);
  RoundTrip<users::UserProfile>(bytes, users::DecodeProfile, users::EncodeProfile);
  std::array<std::byte, msgbase::MessageIndexEntry::Size> entry{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), entry.size()), entry.begin());
  Require(msgbase::EncodeIndexEntry(msgbase::DecodeIndexEntry(entry)) == entry);
  std::array<std::byte, msgbase::NodeRecord::Size> node{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), node.size()), node.begin());
  msgbase::NodeRecord n = msgbase::DecodeNodeRecord(node);
  Require(n.NodeCommonPath.size() <= msgbase::NodePathLimit);
  // A write-back merged with a record changed meanwhile is still a record.
  std::array<std::byte, msgbase::HostUser::Size> other{};
  for (std::size_t i = 0; i < other.size(); ++i) other[i] = bytes.empty() ? std::byte{0} : bytes[(i * 7) % bytes.size()];
  msgbase::HostUser user = msgbase::DecodeHostUser(other);
  user.MessagesLeft = static_cast<std::uint16_t>(user.MessagesLeft + 1);
  auto merged = msgbase::MergeHostUser(user, std::span<const std::byte>(other));
  Require(msgbase::DecodeHostUser(merged).MessagesLeft == user.MessagesLeft);
}

// Message text as stored, segment by segment: lines within their width, and
// what is shown of each line starts no sequence but colour and cursor ones.
void MessageText(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> lines{std::string()};
  std::string_view text = Text(data, size);
  for (std::size_t at = 0; at < text.size(); at += 127) msgbase::AppendStoredText(lines, std::string(text.substr(at, 127)));
  for (const std::string& line : lines) {
    Require(line.size() <= msgbase::LoadedLineLimit);
    std::string shown = terminal::ShownMessageText(line);
    for (std::size_t i = shown.find('\x1b'); i != std::string::npos; i = shown.find('\x1b', i + 1)) {
      Require(i + 1 < shown.size());
      char kind = shown[i + 1];
      Require(kind == '[' || kind == '7' || kind == '8');
      if (kind == '[') {
        std::size_t end = shown.find_first_not_of("0123456789;", i + 2);
        Require(end != std::string::npos && std::string_view("mABCDEFGHfJKsu").find(shown[end]) != std::string_view::npos);
      }
    }
  }
  msgbase::OriginAddress(lines);
}

// The local keyboard's sequences, fed in pieces: nothing waits for ever.
void KeyDecoder(const std::uint8_t* data, std::size_t size) {
  terminal::KeyDecoder decoder;
  std::string keys;
  std::string_view text = Text(data, size);
  std::size_t step = size > 0 ? data[0] % 7 + 1 : 1;
  for (std::size_t at = 0; at < text.size(); at += step) {
    terminal::DecodeKeys(decoder, text.substr(at, step), keys);
    Require(decoder.Pending.size() <= 16);
  }
  terminal::FlushPendingKeys(decoder, keys);
  Require(decoder.Pending.empty());
}

// The caller's bytes: telnet taken out, then UTF-8 decoded to code page 437.
void TelnetAndUtf8(const std::uint8_t* data, std::size_t size) {
  platform::CallerLineDevice line;
  std::string_view text = Text(data, size);
  std::size_t half = text.size() / 2;
  platform::TakeTelnet(line, text.data(), half);
  platform::TakeTelnet(line, text.data() + half, text.size() - half);
  std::string input = platform::CallerLineInput(line);
  Require(input.size() <= text.size());
  terminal::Utf8Decoder decoder;
  std::string keys;
  for (char c : text) decoder.Take(static_cast<std::uint8_t>(c), keys);
  Require(keys.size() <= text.size());
}

// The local console's ANSI interpreter: the cursor stays on the screen.
void AnsiInterpreter(const std::uint8_t* data, std::size_t size) {
  terminal::Screen = terminal::ScreenModel{};
  terminal::ResetConsoleDevice();
  terminal::ConsoleDeviceWrite(Text(data, size));
  const terminal::ScreenModel& s = terminal::Screen;
  Require(s.X >= 1 && s.X <= terminal::ScreenModel::Width + 1 && s.Y >= 1 && s.Y <= terminal::ScreenModel::Height);
  Require(s.WinLeft >= 1 && s.WinLeft <= s.WinRight && s.WinRight <= terminal::ScreenModel::Width);
  Require(s.WinTop >= 1 && s.WinTop <= s.WinBottom && s.WinBottom <= terminal::ScreenModel::Height);
}

// The editor's text under any keys: every limit of the buffer holds.
void EditorText(const std::uint8_t* data, std::size_t size) {
  writer::EditorText t;
  if (size > 0 && data[0] & 1) t.Wrap = writer::NarrowWrap;
  for (std::size_t i = 1; i < size; ++i) {
    std::uint8_t key = data[i];
    switch (key % 20) {
      case 0: writer::SplitLine(t); break;
      case 1: writer::Backspace(t); break;
      case 2: writer::DeleteAtCursor(t); break;
      case 3: writer::Tab(t); break;
      case 4: writer::InsertLineBefore(t); break;
      case 5: writer::DeleteLine(t); break;
      case 6: writer::MoveUp(t); break;
      case 7: writer::MoveDown(t); break;
      case 8: writer::MoveLeft(t); break;
      case 9: writer::MoveRight(t); break;
      case 10: writer::MoveHome(t); break;
      case 11: writer::MoveEnd(t); break;
      case 12: writer::WordLeft(t); break;
      case 13: writer::WordRight(t); break;
      default: writer::TypeCharacter(t, static_cast<char>(key)); break;
    }
    writer::FollowCursor(t);
    Require(!t.Lines.empty() && t.Lines.size() <= writer::EditorCapacity);
    Require(t.Line >= 1 && t.Line <= writer::LineCount(t));
    Require(t.Column >= 0 && static_cast<std::size_t>(t.Column) <= writer::EditorLineWidth);
    Require(t.Top >= 1 && t.Top <= t.Line && t.Line < t.Top + writer::EditorWindowRows);
  }
  for (const std::string& line : t.Lines) Require(line.size() <= writer::EditorLineWidth);
}

// A REP's message file, from a caller: every message read lies within the
// file, and its text is no longer than the file.
void RepPacket(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  offline::RepPacket rep = offline::ParseRep(bytes, "DEMOBBS");
  std::size_t blocks = 1, text = 0;
  for (const offline::RepMessage& m : rep.Messages) {
    if (m.Problem.empty() || m.Problem.find("block") == std::string::npos) blocks += m.Header.Blocks;
    for (const std::string& line : m.Lines) text += line.size();
    Require(m.To.size() <= size && m.Subject.size() <= size);
  }
  Require(rep.Problem.empty() || rep.Messages.empty());
  Require(blocks * offline::QwkBlock <= std::max<std::size_t>(size, offline::QwkBlock));
  Require(text <= size);
}

// The packer: a message with any header fields, numbers and stored text,
// packed and read back as a reader reads a packet, is every field and line
// as it was, but for the bytes that would end a line (which travel as the
// stand-in) and numbers wider than their fields (left blank, never cut).
void QwkPacker(const std::uint8_t* data, std::size_t size) {
  std::string_view in = Text(data, size);
  auto take = [&in](std::size_t n) {
    std::string_view part = in.substr(0, std::min(n, in.size()));
    in.remove_prefix(part.size());
    return part;
  };
  auto number = [&take] {
    std::int32_t value = 0;
    for (char c : take(4)) value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << 8 | static_cast<unsigned char>(c));
    return value;
  };
  auto field = [&take] {
    std::string_view length = take(1);
    return std::string(take(length.empty() ? 0 : static_cast<unsigned char>(length[0]) % 80));
  };
  offline::QwkHeader h;
  h.Number = number();
  h.Reference = number();
  h.To = field();
  h.From = field();
  h.Subject = field();
  const std::string stored(in);
  std::string dat = offline::MessagesDatFirstBlock() + offline::EncodePacketMessage(h, offline::QwkTextFromStored(stored));
  offline::PacketMessage read;
  std::size_t blocks = 0;
  Require(offline::ReadPacketMessage(dat, 1, read, blocks));
  Require((blocks + 1) * offline::QwkBlock == dat.size());

  auto carried = [](const std::string& f) {
    std::string out = offline::QwkCarriedField(f);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  };
  Require(read.To == carried(h.To) && read.From == carried(h.From) && read.Subject == carried(h.Subject));
  std::vector<std::string> lines(1);
  for (char c : stored) {
    if (c == '\x01') lines.emplace_back();
    else if (c == '\xE3') lines.back() += offline::QwkStandIn;
    else if (c != '\r' && c != '\n' && c != '\0') lines.back() += c;
  }
  if (lines.back().empty()) lines.pop_back();
  if (lines.empty()) lines.emplace_back();  // a message without text goes as one empty line
  Require(read.Lines == lines);
  bool numberFits = h.Number > 0 && h.Number <= offline::QwkLargestNumber;
  Require(read.Header.NumberValid == numberFits && (!numberFits || read.Header.Number == h.Number));
  bool referenceFits = h.Reference > 0 && h.Reference <= offline::QwkLargestReference;
  Require(read.Header.Reference == (referenceFits ? h.Reference : 0));
}

}  // namespace

const std::vector<FuzzTarget>& FuzzTargets() {
  static const std::vector<FuzzTarget> targets = {
      {"drop_file", DropFile},       {"configuration", Configuration}, {"records", Records},
      {"message_text", MessageText}, {"key_decoder", KeyDecoder},      {"telnet_utf8", TelnetAndUtf8},
      {"ansi_interpreter", AnsiInterpreter}, {"editor_text", EditorText}, {"rep_packet", RepPacket},
      {"qwk_packer", QwkPacker},
  };
  return targets;
}

}  // namespace fuzzing
