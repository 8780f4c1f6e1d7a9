// The offline mail screen, the packer and the reply importer.
#include "offline/offline_mail.h"

#include <algorithm>
#include <map>

#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/conferences.h"
#include "msgbase/message_base.h"
#include "msgbase/records.h"
#include "msgbase/store_message.h"
#include "offline/qwk_packet.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/zip_archive.h"
#include "session/conference_threads.h"
#include "session/error_log.h"
#include "session/help_files.h"
#include "session/session_state.h"
#include "terminal/prompts.h"
#include "terminal/terminal.h"
#include "users/profile_file.h"
#include "users/reply_marks.h"
#include "util/program_end.h"
#include "util/text.h"
#include "writer/editor_text.h"
#include "writer/message_entry.h"

namespace offline {

namespace {

using namespace terminal;

const config::SettingsRecord& S() { return config::Settings; }
users::UserProfile& Profile() { return users::Profiles.CurrentProfile; }

// Headers read from the .PTR file in one read; the `Headers` buffer of `Packing` is sized from
// this.
constexpr std::size_t HeadersPerRead = 256;
// MESSAGES.DAT is written in runs of at least this many bytes, one mebibyte, with the rest written
// by a final `Flush`.
constexpr std::size_t WriteBlockBytes = 1 << 20;
constexpr int TransferIdleMs = 60000;
constexpr const char* AllSysops = "Vorek Sysop";
constexpr const char* AllUsers = "Vorek *";

std::string NodeText() { return util::IntText(host::Drop.NodeNumber); }

std::string Two(int n) { return util::TwoDigits(util::IntText(n)); }

// A zero personal limit means the board's limit, otherwise the smaller of the two applies: own 0
// with board 300 gives 300, own 500 gives 300, own 50 gives 50.
std::uint32_t Limit(std::uint32_t own, std::uint32_t board) { return own == 0 ? board : std::min(own, board); }

bool Chosen(const users::OfflineSettings& settings, std::int16_t number) {
  // In queue-only mode the reading-queue bits of the current host user decide; otherwise the
  // conference must be in the caller's chosen list.
  if (settings.QueueOnly) return msgbase::InReadingQueue(msgbase::MessageBase.CurrentHostUser, number);
  return std::find(settings.Chosen.begin(), settings.Chosen.end(), number) != settings.Chosen.end();
}

// The stored text of the current header, its lines ended as QWK ends them.
std::string PacketText(const msgbase::MessageHeader& h) {
  std::string stored;
  for (std::uint32_t i = 0; i < h.NumSegs; ++i) {
    // Reading stops at the first segment that cannot be read, and the text gathered so far is
    // used.
    if (!msgbase::ReadSegment(static_cast<std::int32_t>(h.StartSeg + i))) break;
    stored += msgbase::MessageBase.CurrentSegment.Text;
  }
  return QwkTextFromStored(stored);
}

QwkHeader PacketHeader(const msgbase::MessageHeader& h, std::int16_t conference, std::uint32_t logical) {
  QwkHeader q;
  // The status byte is '+' for a private message and a blank for a public one.
  q.Status = h.Private ? '+' : ' ';
  q.Number = h.MessageNumber;
  // The first eight characters of `DateTime` give the date and characters 9 to 13 the time. A
  // value shorter than 14 characters gets "00:00".
  q.Date = h.DateTime.substr(0, 8);
  q.Time = h.DateTime.size() >= 14 ? h.DateTime.substr(9, 5) : "00:00";
  q.To = h.To;
  q.From = h.From;
  q.Subject = h.Subject;
  q.Reference = 0;  // set by the packer from the message's thread
  q.Conference = static_cast<std::uint16_t>(conference);
  // The packet position counting from 1. Total is capped at 65535 in `BuildPacket`, so it fits the
  // 16-bit field.
  q.LogicalNumber = static_cast<std::uint16_t>(logical);
  return q;
}

std::string NdxName(std::int16_t conference) {
  std::string digits = util::IntText(conference);
  while (digits.size() < 3) digits = "0" + digits;
  return digits + ".NDX";
}

// A sysop's screen for the packet, or a line of ours where none is set.
std::string PacketScreen(const std::string& configured, const std::string& fallback) {
  std::string bytes;
  // The configured file's bytes are used as they are; a file that is unset or unreadable gives the
  // one-line fallback, ended with CR LF.
  if (!configured.empty() && platform::ReadWholeFile(configured, bytes) == platform::DosOk) return bytes;
  return fallback + "\r\n";
}

std::string BoardName() { return S().QwkBbsName.empty() ? config::QwkBbsId() : S().QwkBbsName; }

// Appends to MESSAGES.DAT through a buffer, each write going at offset `Written`. After the first
// error no further write is made and the error is kept for `BuildPacket` to report.
struct PacketWriter {
  platform::FileHandle File;
  std::string Pending;
  std::uint64_t Written = 0;
  platform::DosError Error = platform::DosOk;

  void Flush() {
    if (Error != platform::DosOk || Pending.empty()) return;
    Error = platform::WriteAt(File, Written, util::ConstBytes(reinterpret_cast<const std::byte*>(Pending.data()), Pending.size()));
    Written += Pending.size();
    Pending.clear();
  }
  void Add(std::string_view bytes) {
    Pending += bytes;
    // Data is held until at least 1 MiB is pending; `BuildPacket` flushes what is left when the
    // last conference is done.
    if (Pending.size() >= WriteBlockBytes) Flush();
  }
};

// MESSAGES.DAT and the indexes as the conferences are packed into them.
struct Packing {
  Packing(PackedPacket& packet, std::uint32_t perConference, std::uint32_t total)
      : Packet(packet), PerConference(perConference), Total(total) {}
  PackedPacket& Packet;
  std::uint32_t PerConference, Total;
  PacketWriter Out;
  // The count of QWK blocks so far. Starting at 1 for the first block makes `Blocks + 1` the block
  // number, counted from 1, at which the next message begins; the first message starts at block 2.
  std::uint32_t Blocks = 1;  // written so far, the first block counted
  // A map keyed by conference, so the NDX files come out in conference order, one for each
  // conference that got a message.
  std::map<std::int16_t, std::string> Indexes;
  std::string Personal;
  std::vector<std::byte> Headers = std::vector<std::byte>(HeadersPerRead * msgbase::MessageHeader::Size);

  // True once the packet holds `Total` messages; the loops in `Conference` and `BuildPacket` both
  // stop on it.
  bool Full() const { return Packet.Messages >= Total; }

  // A message the caller may read, into the packet.
  // The message at header record `record` (from 0), with the thread index
  // of its conference (nullptr: none could be read).
  void Add(const msgbase::MessageHeader& h, std::int16_t conference, std::int32_t record,
           const msgbase::ThreadIndex* threads) {
    // The logical number is the message's place in the packet, counting from 1.
    QwkHeader q = PacketHeader(h, conference, Packet.Messages + 1);
    // Offline readers draw threads from the references: each message names
    // the one before it in its thread.
    if (threads != nullptr) {
      std::int32_t previous = msgbase::PreviousInThread(*threads, record);
      // The reference is the message number of the previous message in the thread, taken from the
      // index's `Numbers`, which is indexed by header record.
      if (previous >= 0) q.Reference = threads->Numbers[static_cast<std::size_t>(previous)];
    }
    std::string message = EncodePacketMessage(q, PacketText(h));
    // The index entry uses the block count before this message is added, so it points at the
    // message's first block. Only the conference number's low byte goes into the entry.
    std::string ndx = NdxEntry(Blocks + 1, static_cast<std::uint8_t>(conference & 0xFF));
    Indexes[conference] += ndx;
    // A message addressed to the caller is also indexed in PERSONAL.NDX.
    if (session::IsCaller(h.To)) Personal += ndx;
    Blocks += static_cast<std::uint32_t>(message.size() / QwkBlock);
    Out.Add(message);
    ++Packet.Messages;
  }

  // The conference's new messages, up to the limits; the highest number
  // packed goes into Packet.LastPacked. False with Packet.Failure set when
  // its headers cannot be read.
  bool Conference(const msgbase::ConferenceEntry& entry) {
    const std::string base = msgbase::ConferenceBasePath(entry.Number);
    msgbase::SelectMessageBase(base);
    msgbase::ReadLastRead(host::Drop.UserNumber);
    // The last-read pointer of the drop file's user number for this conference; only messages
    // numbered above it are packed.
    const std::int32_t lastRead = msgbase::MessageBase.CurrentLastRead;
    const std::uint32_t count = msgbase::HeaderCount();
    if (count == 0) return true;
    std::string why;
    const msgbase::ThreadIndex* threads = session::ConferenceThreads(why);  // none: no references, as before
    // Selected again after the thread index is built, so that the header reads below go to this
    // conference's base.
    msgbase::SelectMessageBase(base);
    platform::FileHandle ptr;
    platform::DosError error = platform::OpenForReading(base + ".PTR", ptr);
    std::uint32_t packedHere = 0;
    std::int32_t highest = 0;
    // The loop ends on a read error, at the end of the headers, at the per-conference limit or
    // when the packet is full.
    for (std::uint32_t first = 0; error == platform::DosOk && first < count && packedHere < PerConference && !Full();
         first += HeadersPerRead) {
      // With 600 headers the reads ask for 256, 256 and then 88.
      std::size_t want = std::min<std::size_t>(HeadersPerRead, count - first);
      std::size_t got = 0;
      error = platform::ReadSomeAt(ptr, static_cast<std::uint64_t>(first) * msgbase::MessageHeader::Size,
                                   std::span(Headers).first(want * msgbase::MessageHeader::Size), got);
      for (std::size_t i = 0; error == platform::DosOk && i < got / msgbase::MessageHeader::Size; ++i) {
        msgbase::MessageHeader h = msgbase::DecodeHeader(
            util::ConstBytes(Headers).subspan(i * msgbase::MessageHeader::Size, msgbase::MessageHeader::Size));
        // Messages already read and deleted messages are skipped.
        if (h.MessageNumber <= lastRead || h.Deleted) continue;
        // `MayReadMessage` takes no argument, so the header is made current before it is called.
        msgbase::MessageBase.CurrentHeader = h;
        if (!session::MayReadMessage()) continue;  // another's private mail
        Add(h, entry.Number, static_cast<std::int32_t>(first + i), threads);
        highest = std::max(highest, h.MessageNumber);
        // This leaves the inner loop; the outer loop's condition then ends the conference as well.
        if (++packedHere >= PerConference || Full()) break;
      }
      if (got < want * msgbase::MessageHeader::Size) break;  // the file is shorter than its count said
    }
    // Recorded only when something was packed. `highest` is the largest message number, whatever
    // the order of the records.
    if (highest > 0) Packet.LastPacked.emplace_back(entry.Number, highest);
    if (error != platform::DosOk) Packet.Failure = platform::FailureText(error, "cannot read " + base + ".PTR");
    return error == platform::DosOk;
  }
};

}  // namespace

PackedPacket BuildPacket(const users::OfflineSettings& settings, const PackProgress& progress) {
  PackedPacket packet;
  std::string dir;
  platform::DosError error = platform::MakeFreshDirectory(S().WorkDirectory, "QWK.N" + NodeText() + ".", dir);
  if (error != platform::DosOk) {
    packet.Failure = platform::FailureText(error, "cannot make a directory in " + S().WorkDirectory);
    return packet;
  }
  // The directory is recorded before any later step can fail, so the caller can remove it whatever
  // the outcome; `Download` does so in `cleanUp`.
  packet.Directory = dir;
  const std::string id = config::QwkBbsId();
  // The total is capped at 65535 because the logical numbers are 16-bit.
  Packing packing(packet, Limit(settings.PerConference, S().QwkConferenceLimit),
                  std::min<std::uint32_t>(Limit(settings.Total, S().QwkTotalLimit), 65535));
  PacketWriter& out = packing.Out;
  error = platform::CreateFile(dir + "\\MESSAGES.DAT", out.File);
  if (error != platform::DosOk) {
    packet.Failure = platform::FailureText(error, "cannot create " + dir + "\\MESSAGES.DAT");
    return packet;
  }
  // The first block goes out before any message, matching `Blocks` starting at 1.
  out.Add(MessagesDatFirstBlock());
  for (const msgbase::ConferenceEntry& entry : msgbase::ConferenceList) {
    if (packing.Full() || out.Error != platform::DosOk) break;
    if (!Chosen(settings, entry.Number)) continue;
    if (!packing.Conference(entry)) return packet;
    // Progress is reported after each conference; a false return marks the packet as stopped and
    // packs no more.
    if (progress && !progress(entry.Number, packet.Messages)) {
      packet.Stopped = true;
      break;
    }
  }
  out.Flush();
  out.File = platform::FileHandle();
  if (out.Error != platform::DosOk) {
    packet.Failure = platform::FailureText(out.Error, "cannot write " + dir + "\\MESSAGES.DAT");
    return packet;
  }
  // When stopped, or when nothing was packed, no control files or archive are made. `Messages` and
  // `Stopped` let the caller tell these cases apart.
  if (packet.Stopped || packet.Messages == 0) return packet;

  ControlInfo control;
  control.BbsName = BoardName();
  control.City = S().BbsCityState;
  control.Sysop = S().SysopName.empty() ? "Sysop" : S().SysopName;
  control.BbsId = id;
  platform::LocalDateTime t = platform::Now();
  // Formatted as MM-DD-YYYY,HH:MM:SS, each part but the year two digits wide.
  control.Created = Two(t.Month) + "-" + Two(t.Day) + "-" + util::IntText(t.Year) + "," + Two(t.Hour) + ":" +
                    Two(t.Minute) + ":" + Two(t.Second);
  control.UserName = util::UpperCase(host::Drop.UserName);
  control.MessageCount = packet.Messages;
  // Every listed conference goes into CONTROL.DAT, not only those that got messages.
  for (const msgbase::ConferenceEntry& entry : msgbase::ConferenceList)
    control.Conferences.emplace_back(static_cast<std::uint16_t>(entry.Number), entry.Name);

  std::vector<std::pair<std::string, std::string>> files = {
      {"CONTROL.DAT", ControlDat(control)},
      {"DOOR.ID", DoorId("0.45c")},
      {"HELLO", PacketScreen(S().QwkWelcome, "Welcome to " + BoardName() + ".")},
      {"NEWS", PacketScreen(S().QwkNews, "No news from " + BoardName() + " today.")},
      {"GOODBYE", PacketScreen(S().QwkGoodbye, "Thank you for calling " + BoardName() + ".")},
  };
  for (const auto& [conference, bytes] : packing.Indexes) files.emplace_back(NdxName(conference), bytes);
  if (!packing.Personal.empty()) files.emplace_back("PERSONAL.NDX", packing.Personal);
  // MESSAGES.DAT goes into the archive first, then the other files in the order they were written.
  std::vector<std::pair<std::string, std::string>> members = {{"MESSAGES.DAT", dir + "\\MESSAGES.DAT"}};
  for (const auto& [name, bytes] : files) {
    error = platform::WriteWholeFile(dir + "\\" + name, bytes);
    if (error != platform::DosOk) {
      packet.Failure = platform::FailureText(error, "cannot write " + dir + "\\" + name);
      return packet;
    }
    members.emplace_back(name, dir + "\\" + name);
  }
  std::string archive = dir + "\\" + id + ".QWK";
  // On failure `WriteZipArchive` fills `packet.Failure`; `Archive` is set only on success, and
  // `Download` needs it to compare sizes.
  if (!platform::WriteZipArchive(archive, members, packet.Failure)) return packet;
  packet.Archive = archive;
  return packet;
}

std::string MovePointersTo(const PackedPacket& packet) {
  std::string failure;
  for (const auto& [conference, highest] : packet.LastPacked) {
    const std::string base = msgbase::ConferenceBasePath(conference);
    msgbase::SelectMessageBase(base);
    // `ReadLastRead` returns no status, so a new pending file error after the call is what shows
    // that it failed.
    const int pendingBefore = util::PendingFileError();
    msgbase::ReadLastRead(host::Drop.UserNumber);
    if (util::PendingFileError() != pendingBefore) {
      // Not read: not written either, so it can never go back.
      if (failure.empty()) failure = platform::FailureText(util::PendingFileError(), "cannot read " + base + ".LMR");
      util::ClearFileError();
      continue;
    }
    // A pointer never moves back: with last-read 120 and 100 as the highest packed, nothing is
    // written.
    if (msgbase::MessageBase.CurrentLastRead >= highest) continue;
    msgbase::MessageBase.CurrentLastRead = highest;
    platform::DosError error = msgbase::TryWriteLastRead(host::Drop.UserNumber);
    if (error != platform::DosOk) {
      if (failure.empty()) failure = platform::FailureText(error, "cannot write " + base + ".LMR");
      continue;
    }
    // The in-memory conference list and the current conference are updated too, so screens show
    // the new pointers without rereading them.
    for (msgbase::ConferenceEntry& entry : msgbase::ConferenceList)
      if (entry.Number == conference) entry.LastRead = std::max(entry.LastRead, highest);
    if (conference == msgbase::CurrentConferenceInfo.Number)
      msgbase::CurrentConferenceInfo.LastRead = std::max(msgbase::CurrentConferenceInfo.LastRead, highest);
  }
  // The loop left other bases selected; the current conference is selected again before returning.
  msgbase::ReselectCurrentConference();
  return failure;
}

namespace {

// FNV-1a over what makes a reply the same reply, and its place among the
// replies of its packet that are the same: two identical replies in one
// packet are two replies.
std::uint64_t ReplyMark(const RepMessage& m, std::uint32_t occurrence) {
  // The 64-bit FNV offset basis; each byte is XORed in and then multiplied by the 64-bit FNV
  // prime.
  std::uint64_t hash = 14695981039346656037ull;
  auto add = [&hash](std::string_view bytes) {
    for (char c : bytes) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 1099511628211ull;
    }
    // A separator byte after each field, so that the fields "ab","c" and "a","bc" hash
    // differently.
    hash ^= 0xFF;
    hash *= 1099511628211ull;
  };
  add(util::IntText(m.Conference));
  add(m.To);
  add(m.Subject);
  for (const std::string& line : m.Lines) add(line);
  if (occurrence > 0) add("#" + std::to_string(occurrence));  // the first keeps the mark it always had
  return hash;
}

// The reply's lines as the editor would hold them: no line longer than
// the editor's, broken at a blank where there is one, and no more lines
// than it takes; what is past that is cut, with a line saying so.
std::vector<std::string> ReplyLines(const RepMessage& m, bool& cut) {
  std::vector<std::string> lines;
  cut = false;
  for (const std::string& raw : m.Lines) {
    std::string line;
    for (char c : raw)
      if (c != '\x01' && c != '\0') line += c;
    while (line.size() > writer::EditorLineWidth) {
      std::size_t at = line.rfind(' ', writer::EditorLineWidth);
      // The break goes at the last blank within the width, and that blank is dropped. With no
      // blank, or only one at position 0, the line is cut hard at the width. At width 10, "aaaa
      // bbbbbbbbb" becomes "aaaa" and "bbbbbbbbb".
      std::size_t take = at == std::string::npos || at == 0 ? writer::EditorLineWidth : at;
      lines.push_back(line.substr(0, take));
      line.erase(0, at == std::string::npos || at == 0 ? take : take + 1);
    }
    lines.push_back(line);
  }
  if (lines.size() > writer::EditorCapacity) {
    // One line short of capacity is kept so that, with the note added, the reply holds exactly
    // `EditorCapacity` lines.
    lines.resize(writer::EditorCapacity - 1);
    lines.push_back("[The rest of this reply was cut: a message holds " +
                    util::IntText(static_cast<std::int32_t>(writer::EditorCapacity)) + " lines at most.]");
    cut = true;
  }
  return lines;
}

// Why a reply may not be stored, with the header it would be stored under
// when it may.
std::string ReplyProblem(const RepMessage& m, msgbase::MessageHeader& h) {
  // A problem found by the packet parser is reported before any other check.
  if (!m.Problem.empty()) return m.Problem;
  // Only conferences in the caller's list can take a reply.
  const msgbase::ConferenceEntry* conference = msgbase::ListedConference(m.Conference);
  if (conference == nullptr) return "conference " + util::IntText(m.Conference) + " is not one you may enter";
  if (conference->ReadOnlyForCaller) return "conference " + util::IntText(m.Conference) + " is read-only";
  const bool aliasConference = conference->AliasConference;
  if (aliasConference && Profile().Alias.empty())
    return "conference " + util::IntText(m.Conference) + " takes aliases; choose one in Personal Info first";
  // The addressee is cut to 30 characters and proper-cased; an empty one becomes "All".
  std::string to = m.To.substr(0, 30);
  util::ProperName(to);
  if (to.empty()) to = "All";
  if ((to == AllSysops || to == AllUsers) && !session::IsSysop()) return "only a sysop can send a message to " + to;
  const bool toEveryone = to == "All" || to == AllUsers;
  // A reply to "All" or to the all-users name is stored public whatever its private flag says.
  const bool isPrivate = m.Private && !toEveryone;
  if (isPrivate && conference->PublicOnly)
    return "conference " + util::IntText(m.Conference) + " takes public messages only";
  // A reply whose lines are all empty or all blanks counts as having no text.
  bool anyText = std::any_of(m.Lines.begin(), m.Lines.end(),
                             [](const std::string& line) { return line.find_first_not_of(' ') != std::string::npos; });
  if (!anyText) return "it has no text";
  if (auto problem = msgbase::UnwritableMessageFile(msgbase::ConferenceBasePath(m.Conference)))
    return "conference " + util::IntText(m.Conference) + " cannot take messages at the moment";

  // The header is filled only once every check has passed; on a problem it is left as it was.
  h = msgbase::MessageHeader{};
  h.ConferenceNumber = static_cast<std::int16_t>(m.Conference);
  h.To = to;
  h.OrgTo = to;
  // The sender is the caller, whatever the packet says.
  std::string from = aliasConference ? Profile().Alias : host::Drop.UserName;
  util::ProperName(from);
  h.From = from;
  // Subjects are cut to 40 characters.
  h.Subject = m.Subject.substr(0, 40);
  h.Private = isPrivate;
  return {};
}

// The reply's words into the editor's work files, then stored as the editor
// stores.
msgbase::StoreResult StoreReply(const std::vector<std::string>& lines, const msgbase::MessageHeader& h,
                                std::int32_t answered, std::string& keptIn) {
  msgbase::StoreResult result;
  writer::CreateTextWorkFile(h, false);
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  platform::DosError error = platform::AppendToFile(writer::TextWorkFileName(), text, true);
  // The segment file is built only when the text was appended to the work file.
  if (error == platform::DosOk) error = writer::BuildSegmentFile(writer::TextWorkFileName(), writer::SegmentWorkFileName(), "");
  if (error != platform::DosOk) {
    result.Error = error;
    result.Cause = "cannot write the message's work file";
    // When the work files could not be built the text work file is kept; after a failed store it
    // is the segment file.
    keptIn = writer::KeepUnstoredText(writer::TextWorkFileName(), h.ConferenceNumber);
    return result;
  }
  // A reply to a message of its conference that the caller may read is a
  // reply in that message's thread, as one typed in the reader is.
  result = answered > 0 ? msgbase::StoreReplyTo(writer::SegmentWorkFileName(), h, answered)
                        : msgbase::StoreMessage(writer::SegmentWorkFileName(), h, 0);
  if (!result.Stored()) keptIn = writer::KeepUnstoredText(writer::SegmentWorkFileName(), h.ConferenceNumber);
  return result;
}

// The header record (from 1) of the message a reply answers: its reference
// number, in the reply's conference, when the caller may read that message;
// 0 when it names none (the reply is then a new message).
std::int32_t AnsweredRecord(const RepMessage& m) {
  // A reference of zero or below names no message, so the reply is stored as a new message.
  if (m.Header.Reference <= 0) return 0;
  msgbase::SelectMessageBase(msgbase::ConferenceBasePath(m.Conference));
  const int pendingBefore = util::PendingFileError();
  std::int32_t record = msgbase::FindMessageRecord(m.Header.Reference);
  if (record > 0) {
    msgbase::ReadHeader(record);
    // A message the caller may not read is not answered: the reply becomes a new message.
    if (!session::MayReadMessage()) record = 0;
  }
  // A file error during the lookup is cleared and the reply is stored as a new message.
  if (util::PendingFileError() != pendingBefore) {
    util::ClearFileError();
    record = 0;
  }
  return record;
}

// The first line of the current header's text.
std::string FirstStoredLine(const msgbase::MessageHeader& h) {
  std::string line;
  // Reads at most four segments, stopping at the first that cannot be read.
  for (std::uint32_t i = 0; i < h.NumSegs && i < 4; ++i) {
    if (!msgbase::ReadSegment(static_cast<std::int32_t>(h.StartSeg + i))) break;
    for (char c : msgbase::MessageBase.CurrentSegment.Text) {
      // The text up to the first 0x01 byte, with CR and LF dropped.
      if (c == '\x01') return line;
      if (c != '\r' && c != '\n') line += c;
    }
  }
  return line;
}

// Whether a reply whose store began under `intent` (and whose session ended
// before its mark was written) is in the conference: a header written
// since, from the caller, to the same name, with the same subject and the
// same first line.
bool StoredUnder(const users::ReplyIntent& intent, const msgbase::MessageHeader& h, const std::vector<std::string>& lines) {
  msgbase::SelectMessageBase(msgbase::ConferenceBasePath(intent.Conference));
  const int pendingBefore = util::PendingFileError();
  const std::uint32_t count = msgbase::HeaderCount();
  // A half-stored message of another node that was cut back may have
  // moved ours a few records down.
  std::uint32_t first = intent.HeadersBefore > 4 ? intent.HeadersBefore - 4 : 0;
  const std::string firstLine = lines.empty() ? std::string() : lines.front();
  bool found = false;
  // With `HeadersBefore` 10 the search starts at record 7; with 4 or fewer it starts at record 1.
  for (std::uint32_t k = first + 1; k <= count && !found; ++k) {
    msgbase::ReadHeader(static_cast<std::int32_t>(k));
    const msgbase::MessageHeader& stored = msgbase::MessageBase.CurrentHeader;
    found = stored.From == h.From && stored.To == h.To && stored.Subject == h.Subject &&
            FirstStoredLine(stored) == firstLine;
  }
  // A read error is cleared, and whatever `found` holds at that point is returned.
  if (util::PendingFileError() != pendingBefore) util::ClearFileError();
  return found;
}

// The marks of one upload are kept at least as long as the board's limits
// let a packet hold replies: every reply takes two blocks at least.
std::size_t MarksKept() {
  // Twice the replies one upload may hold, but never fewer than 2000: a limit allowing 1500
  // replies keeps 3000 marks, one allowing 600 keeps 2000.
  std::uint64_t perUpload = static_cast<std::uint64_t>(S().QwkUploadLimitK) * 1024 / (2 * QwkBlock);
  return static_cast<std::size_t>(std::max<std::uint64_t>(2000, 2 * perUpload));
}

}  // namespace

ReplyReport StoreReplies(const std::string& repPath) {
  ReplyReport report;
  const std::string id = config::QwkBbsId();
  std::vector<platform::ZipMember> members;
  platform::ZipLimits limits;
  // The upload limit also caps the total unpacked size of the archive.
  limits.MaxTotalBytes = static_cast<std::uint64_t>(S().QwkUploadLimitK) * 1024;
  std::string failure;
  // A refused packet stores nothing. The reason goes to both the report and the log.
  auto refuse = [&report](const std::string& why) {
    report.Refused = true;
    report.Lines.push_back("The reply packet was refused: " + why + ".");
    session::LogLine(host::Drop.NodeNumber, " REP from " + host::Drop.UserName + " refused: " + why, true);
  };
  if (!platform::ReadZipArchive(repPath, limits, members, failure)) {
    refuse(failure);
    return report;
  }
  const platform::ZipMember* messages = nullptr;
  for (const platform::ZipMember& member : members)
    if (util::UpperCase(member.Name) == id + ".MSG") messages = &member;
  if (messages == nullptr) {
    refuse("it holds no " + id + ".MSG");
    return report;
  }
  RepPacket rep = ParseRep(messages->Bytes, id);
  if (!rep.Problem.empty()) {
    refuse(rep.Problem);
    return report;
  }

  // The caller's journal, held for the whole upload: the same packet sent
  // on another node at once waits here, then finds every reply's mark.
  users::OfflineSettings settings = users::LoadOfflineSettings(Profile().Name);
  users::ReplyMarks journal;
  bool told = false;
  platform::DosError opened = users::OpenReplyMarks(
      Profile().Name, journal,
      [&told](int waitedMs) { return WaitForAnotherNode(waitedMs, told, "Waiting for your upload on another node..."); },
      settings.StoredMarks);
  if (opened != platform::DosOk) {
    // When the session ended during the wait, nothing is reported and the function just returns.
    if (!Term.SessionEnded)
      refuse(platform::FailureText(opened, "cannot open " + users::ReplyMarksPath(Profile().Name)));
    return report;
  }
  if (!settings.StoredMarks.empty()) {
    // The journal has them now.
    settings.StoredMarks.clear();
    users::SaveOfflineSettings(Profile().Name, settings);
  }

  std::map<std::uint64_t, std::uint32_t> seen;  // identical replies so far in this packet
  for (std::size_t i = 0; i < rep.Messages.size() && !Term.SessionEnded; ++i) {
    const RepMessage& m = rep.Messages[i];
    std::string label = "Message " + util::IntText(static_cast<std::int32_t>(i + 1));
    // The subject goes into the label only when the parser found no problem with the message.
    if (!m.Subject.empty() && m.Problem.empty()) label += " \"" + m.Subject.substr(0, 30) + "\"";
    msgbase::MessageHeader h;
    std::string why = ReplyProblem(m, h);
    if (!why.empty()) {
      report.Lines.push_back(label + ": not stored, " + why + ".");
      continue;
    }
    // `seen` is keyed by the occurrence-0 mark and counts the identical replies met so far in this
    // packet, so three identical replies get occurrences 0, 1 and 2 and three different marks.
    const std::uint64_t mark = ReplyMark(m, seen[ReplyMark(m, 0)]++);
    bool cut = false;
    const std::vector<std::string> lines = ReplyLines(m, cut);
    bool already = journal.Stored.count(mark) != 0;
    if (!already) {
      auto pending = journal.Pending.find(mark);
      // An intent with no stored mark is a store begun by an earlier session; the conference is
      // searched to see whether that reply landed.
      if (pending != journal.Pending.end() && StoredUnder(pending->second, h, lines)) {
        users::NoteReplyStored(journal, mark);
        already = true;
      }
    }
    if (already) {
      report.Lines.push_back(label + ": already stored from an earlier upload.");
      continue;
    }
    // The intent is on the disk before the store begins.
    msgbase::SelectMessageBase(msgbase::ConferenceBasePath(h.ConferenceNumber));
    // The intent records the conference and its header count before the store, which is where
    // `StoredUnder` later starts looking.
    platform::DosError noted = users::NoteReplyIntent(journal, mark, h.ConferenceNumber, msgbase::HeaderCount());
    if (noted != platform::DosOk) {
      std::string cause = platform::FailureText(noted, "cannot write " + journal.Path);
      report.Lines.push_back(label + ": not stored, your upload's record could not be kept (" + cause +
                             "); nothing more is stored from this packet.");
      session::LogLine(host::Drop.NodeNumber, " REP from " + host::Drop.UserName + ": " + cause, true);
      // Without a recorded intent a later upload could not tell whether a reply was stored, so
      // storing stops here and the journal is still trimmed and closed.
      break;
    }
    std::string kept;
    msgbase::StoreResult stored = StoreReply(lines, h, AnsweredRecord(m), kept);
    if (!stored.Stored()) {
      users::NoteReplyNotStored(journal, mark);
      report.Lines.push_back(label + ": not stored, " + stored.Cause +
                             (kept.empty() ? "." : "; the text was kept for the sysop."));
      session::LogLine(host::Drop.NodeNumber,
                       " Reply from " + host::Drop.UserName + " not stored in conference " +
                           util::IntText(h.ConferenceNumber) + ": " + stored.Cause +
                           (kept.empty() ? "; its text is in the reply packet only" : "; text kept in " + kept),
                       true);
      continue;
    }
    platform::DosError marked = users::NoteReplyStored(journal, mark);
    if (marked != platform::DosOk)  // its intent still tells the next upload
      session::LogLine(host::Drop.NodeNumber,
                       " " + platform::FailureText(marked, "cannot write " + journal.Path), true);
    ++report.Stored;
    writer::CountStoredMessage(h.ConferenceNumber, stored.MessageNumber);
    report.Lines.push_back(label + ": stored in conference " + util::IntText(h.ConferenceNumber) + " as message #" +
                           util::IntText(stored.MessageNumber) + (cut ? ", cut to its first lines" : "") + ".");
  }
  // The journal is trimmed to `MarksKept` entries before it is closed.
  platform::DosError trimmed = users::TrimReplyMarks(journal, MarksKept());
  if (trimmed != platform::DosOk)
    session::LogLine(host::Drop.NodeNumber, " " + platform::FailureText(trimmed, "cannot write " + journal.Path), true);
  users::CloseReplyMarks(journal);
  return report;
}

namespace {

void Title(const std::string& text) {
  DrawTitleBar(text);
  NewLine();
  NewLine();
}

void Say(const std::string& line, int color) {
  SetForeground(color);
  SendLine(line);
}

// The console is used in local mode, or when there is no caller line.
bool Local() { return Term.LocalMode || CurrentCallerLine() == nullptr; }

// A packet's or an upload's directory, gone once it has served; what stays
// behind is the sysop's to know of.
void RemoveWorkDirectory(const std::string& dir) {
  // An empty path means nothing to remove; a local upload leaves `dir` empty, so the console's REP
  // file stays.
  if (dir.empty()) return;
  platform::DosError error = platform::RemoveDirectoryTree(dir);
  if (error != platform::DosOk)
    session::LogLine(host::Drop.NodeNumber, " " + platform::FailureText(error, "cannot remove " + dir), true);
}

// A telnet client that has not agreed to binary mode is told so before a
// transfer: VOREK then speaks the text rules to it, which some programs'
// transfers do not survive.
void WarnIfNotBinary() {
  if (CallerLineBinary()) return;
  Say("Your telnet client is not in binary mode: the transfer may fail. Set it to binary (for example \"telnet -8\", "
      "or Ctrl-] and \"toggle binary\").",
      S().ColorProb);
}

// A file's size in bytes, or -1.
std::int64_t FileBytes(const std::string& path) {
  platform::FileHandle file;
  std::uint64_t size = 0;
  if (platform::OpenFile(path, platform::OpenMode::ReadOnly, file) != platform::DosOk ||
      platform::FileSize(file, size) != platform::DosOk)
    return -1;
  return static_cast<std::int64_t>(size);
}

void Download() {
  Title("Offline Mail: Download");
  users::OfflineSettings settings = users::LoadOfflineSettings(Profile().Name);
  Say("Packing your new mail; <SPACE> stops.", S().ColorMain);
  SetForeground(S().ColorText);
  bool stopAsked = false;
  // The callback overwrites the same line through "\r". It reads every waiting key and stops at a
  // space; returning false ends packing.
  PackedPacket packet = BuildPacket(settings, [&stopAsked](std::int16_t conference, std::uint32_t packed) {
    SendText("\rConference #" + util::IntText(conference) + ", " + util::IntText(static_cast<std::int32_t>(packed)) +
             " message(s) packed");
    ClearToEndOfLine();
    KeepCallerInformed();
    while (InputWaiting() && !stopAsked) stopAsked = ReadKey() == ' ';
    return !stopAsked && !Term.SessionEnded;
  });
  NewLine();
  // Packing selected other bases, so the current conference is selected again along with the
  // removal of the directory.
  auto cleanUp = [&packet]() {
    RemoveWorkDirectory(packet.Directory);
    msgbase::ReselectCurrentConference();
  };
  if (Term.SessionEnded) return cleanUp();
  if (packet.Stopped) {
    Say("Packing stopped; nothing was sent.", S().ColorProb);
  } else if (!packet.Failure.empty()) {
    Say("Sorry, your packet could not be made: " + packet.Failure + ".", S().ColorProb);
    session::LogLine(host::Drop.NodeNumber, " QWK packet for " + host::Drop.UserName + ": " + packet.Failure, true);
  } else if (packet.Messages == 0) {
    Say("There are no new messages for you in the chosen conferences.", S().ColorHigh);
  } else {
    const std::string name = config::QwkBbsId() + ".QWK";
    Say(util::IntText(static_cast<std::int32_t>(packet.Messages)) + " message(s) packed into " + name + ".",
        S().ColorHigh);
    bool arrived = false;
    // At the console the archive is copied into `QwkDirectory` under the board's name, replacing
    // any packet already there.
    if (Local()) {
      if (S().QwkDirectory.empty()) {
        Say("qwk.directory is not set: a packet cannot be written at the console.", S().ColorProb);
      } else {
        std::string bytes;
        std::string target = S().QwkDirectory + "\\" + name;
        platform::DosError error = platform::ReadWholeFile(packet.Archive, bytes);
        if (error == platform::DosOk) error = platform::ReplaceWholeFile(target, bytes);
        if (error == platform::DosOk) {
          Say("The packet is " + platform::ResolvePath(target) + ".", S().ColorText);
          arrived = true;
        } else {
          Say("Sorry: " + platform::FailureText(error, "cannot write " + target) + ".", S().ColorProb);
        }
      }
    } else {
      WarnIfNotBinary();
      Say("Start your ZMODEM download now (Ctrl-X five times cancels).", S().ColorSpec);
      platform::TransferLimits limits;
      limits.IdleMs = TransferIdleMs;
      platform::TransferOutcome sent =
          RunFileTransfer("sz", {"-vv", "-b", name}, platform::ResolvePath(packet.Directory), limits);
      // It arrived only when sz says the caller's side took every byte: sz
      // also ends well when that side skipped the file.
      const std::int64_t said = platform::SzBytesSent(sent);
      const std::int64_t size = FileBytes(packet.Archive);
      // Delivery counts only when sz completed, the archive's size is known and positive, and the
      // byte count sz reports equals that size.
      arrived = sent.Completed && size > 0 && said == size;
      NewLine();
      if (!arrived) {
        // The reasons are tried in order. A count of -2 from `SzBytesSent` is reported as a
        // skipped file, and a completed run with a different count as bytes not reported.
        std::string why = !sent.Failure.empty() ? sent.Failure
                          : sent.CarrierLost    ? "the line was lost"
                          : sent.OutOfTime      ? "your time is up"
                          : sent.TimedOut       ? "nothing moved for too long"
                          : said == -2          ? "your program skipped the file: it may have one of that name already"
                          : sent.Completed      ? "the transfer program did not report every byte received"
                                                : "the transfer was not completed";
        Say("The packet did not arrive (" + why + "); your last-read pointers stay where they were.", S().ColorProb);
        session::LogLine(host::Drop.NodeNumber, " QWK download by " + host::Drop.UserName + " failed: " + why, true);
      }
    }
    // Pointers move only after the packet arrived and the caller says yes, so a failed download
    // leaves them where they were.
    if (arrived && !Term.SessionEnded) {
      SetForeground(S().ColorText);
      SendText("Move your last-read pointers past the messages in the packet? ");
      if (AskYesNo(true)) {
        std::string failure = MovePointersTo(packet);
        if (!failure.empty()) {
          Say("Sorry, not every last-read pointer could be moved: " + failure + ".", S().ColorProb);
          session::LogLine(host::Drop.NodeNumber, " QWK pointers of " + host::Drop.UserName + ": " + failure, true);
        }
      }
    }
  }
  cleanUp();
  if (!Term.SessionEnded) PressEnter();
}

// The REP in a directory: <BBSID>.REP, else the one .REP there, else the
// one file there.
std::string FindReply(const std::string& dir) {
  // An exact board name wins even among several .REP files. With "A.REP" and "B.REP" and no exact
  // match, the result is empty unless the directory holds only one file.
  const std::string wanted = config::QwkBbsId() + ".REP";
  std::vector<std::string> names = platform::ListDirectoryFiles(dir);
  std::vector<std::string> reps;
  for (const std::string& name : names) {
    std::string upper = util::UpperCase(name);
    if (upper == wanted) return dir + "\\" + name;
    // More than four characters are needed, so a file named just ".REP" is not counted.
    if (upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".REP") == 0) reps.push_back(name);
  }
  if (reps.size() == 1) return dir + "\\" + reps[0];
  if (names.size() == 1) return dir + "\\" + names[0];
  return {};
}

void Upload() {
  Title("Offline Mail: Upload");
  const std::string wanted = config::QwkBbsId() + ".REP";
  std::string repPath, dir;
  if (Local()) {
    if (S().QwkDirectory.empty()) {
      Say("qwk.directory is not set: no reply packet can be read at the console.", S().ColorProb);
      PressEnter();
      return;
    }
    repPath = S().QwkDirectory + "\\" + wanted;
    if (!platform::PathExists(repPath)) {
      Say("There is no " + wanted + " in " + platform::ResolvePath(S().QwkDirectory) + ".", S().ColorProb);
      PressEnter();
      return;
    }
  } else {
    platform::DosError error = platform::MakeFreshDirectory(S().WorkDirectory, "REP.N" + NodeText() + ".", dir);
    if (error != platform::DosOk) {
      std::string why = platform::FailureText(error, "cannot make a directory in " + S().WorkDirectory);
      Say("Sorry, no upload can be taken now: " + why + ".", S().ColorProb);
      session::LogLine(host::Drop.NodeNumber, " REP upload: " + why, true);
      PressEnter();
      return;
    }
    WarnIfNotBinary();
    Say("Start your ZMODEM upload of " + wanted + " now (Ctrl-X five times cancels).", S().ColorSpec);
    platform::TransferLimits limits;
    limits.IdleMs = TransferIdleMs;
    // The limit holds for the upload as a whole, however many files come.
    limits.MaxFileBytes = static_cast<std::uint64_t>(S().QwkUploadLimitK) * 1024;
    limits.MaxTotalBytes = limits.MaxFileBytes;
    platform::TransferOutcome received =
        RunFileTransfer("rz", {"-b", "-R", "-E"}, platform::ResolvePath(dir), limits);
    NewLine();
    // `Started` false means the transfer never ran, and its own failure text is shown.
    if (!received.Started) {
      Say("Sorry, no upload can be taken now: " + received.Failure + ".", S().ColorProb);
      session::LogLine(host::Drop.NodeNumber, " REP upload: " + received.Failure, true);
    } else if (received.Completed) {
      repPath = FindReply(dir);
      if (repPath.empty()) {
        Say("No reply packet arrived.", S().ColorProb);
        session::LogLine(host::Drop.NodeNumber, " REP upload by " + host::Drop.UserName + " failed: no reply packet arrived",
                         true);
      }
    } else {
      // The reasons are tried in order: over the limit, line lost, out of time, idle, then the
      // program's own failure text.
      std::string why = received.OverLimit    ? "it is larger than the board takes (" +
                                                    util::IntText(static_cast<std::int32_t>(S().QwkUploadLimitK)) +
                                                    " KB in all)"
                        : received.CarrierLost ? "the line was lost"
                        : received.OutOfTime   ? "your time is up"
                        : received.TimedOut    ? "nothing moved for too long"
                        : !received.Failure.empty() ? received.Failure
                                                    : "the transfer was not completed";
      Say("The upload did not complete (" + why + "); nothing was stored.", S().ColorProb);
      session::LogLine(host::Drop.NodeNumber, " REP upload by " + host::Drop.UserName + " failed: " + why, true);
    }
  }
  // Replies are stored only when a packet was found and the session still runs.
  if (!repPath.empty() && !Term.SessionEnded) {
    ReplyReport report = StoreReplies(repPath);
    for (const std::string& line : report.Lines)
      Say(line, report.Refused || line.find(": stored") == std::string::npos ? S().ColorProb : S().ColorText);
    Say(util::IntText(static_cast<std::int32_t>(report.Stored)) + " message(s) stored.", S().ColorHigh);
  }
  RemoveWorkDirectory(dir);
  msgbase::ReselectCurrentConference();
  if (!Term.SessionEnded) PressEnter();
}

std::string ChosenText(const users::OfflineSettings& s) {
  std::string text;
  // Comma-separated with no spaces, so {3,7} gives "3,7".
  for (std::int16_t n : s.Chosen) text += (text.empty() ? "" : ",") + util::IntText(n);
  return text;
}

void Settings() {
  users::OfflineSettings s = users::LoadOfflineSettings(Profile().Name);
  bool changed = false;
  // Changes are kept in `s` and saved once, on leaving, and only when something changed.
  for (;;) {
    Title("Offline Mail: Settings");
    auto item = [](const std::string& key, const std::string& label, const std::string& value) {
      SetForeground(S().ColorMain);
      SendText("  <" + key + "> " + label);
      SetForeground(S().ColorSpec);
      SendLine(value);
    };
    item("C", "Conferences in your packets.: ", s.QueueOnly ? "your reading queue" : "the ones you chose");
    item("L", "The ones you chose..........: ", s.Chosen.empty() ? "none" : ChosenText(s));
    item("P", "Most from one conference....: ",
         util::IntText(static_cast<std::int32_t>(Limit(s.PerConference, S().QwkConferenceLimit))));
    item("T", "Most in one packet..........: ",
         util::IntText(static_cast<std::int32_t>(Limit(s.Total, S().QwkTotalLimit))));
    item("Q", "Done", "");
    NewLine();
    SetForeground(S().ColorText);
    SendText("Select - [CLPTQ] ?");
    std::uint8_t key = 0;
    while (key == 0 && !Term.SessionEnded) {
      WaitForKey();
      key = GetHotKey("CLPTQ");
    }
    if (Term.SessionEnded || key == 'Q') break;
    NewLine();
    NewLine();
    SetForeground(S().ColorText);
    if (key == 'C') {
      s.QueueOnly = !s.QueueOnly;
      changed = true;
    } else if (key == 'L') {
      SendText("Conference numbers, separated by commas: ");
      std::string text = ChosenText(s);
      InputText(text, 60, false);
      std::vector<std::int16_t> chosen;
      std::string refused;
      std::string word;
      // `i` runs to `text.size()` inclusive so that the last word is ended as if a separator
      // followed it. Commas and blanks both separate words.
      for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != ',' && text[i] != ' ') {
          word += text[i];
          continue;
        }
        if (word.empty()) continue;
        // Up to five digits are accepted: "-3" and "12a" are refused, and 99999 passes this test
        // but fails the 32767 check below.
        bool digits = word.size() <= 5 && std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
        int number = digits ? std::stoi(word) : -1;
        if (number >= 0 && number <= 32767 && msgbase::ConferenceInList(number)) {
          // A repeated number is kept once, without a word to the caller.
          if (std::find(chosen.begin(), chosen.end(), number) == chosen.end())
            chosen.push_back(static_cast<std::int16_t>(number));
        } else {
          refused += (refused.empty() ? "" : ", ") + word;
        }
        word.clear();
      }
      // L replaces the whole list and switches packets to the chosen conferences.
      s.Chosen = chosen;
      s.QueueOnly = false;
      changed = true;
      if (!refused.empty()) {
        NewLine();
        Say("Not conferences of yours: " + refused, S().ColorProb);
        PressEnter();
      }
    } else {
      SendText(key == 'P' ? "Most messages from one conference (0 = the board's limit): "
                          : "Most messages in one packet (0 = the board's limit): ");
      std::int32_t number = 0;
      InputNumber(number, 5, false);
      // A negative number is stored as 0, which means the board's limit.
      std::uint32_t value = number < 0 ? 0 : static_cast<std::uint32_t>(number);
      (key == 'P' ? s.PerConference : s.Total) = value;
      changed = true;
    }
  }
  if (changed) {
    int error = users::SaveOfflineSettings(Profile().Name, s);
    if (error != platform::DosOk) {
      std::string why = platform::FailureText(error, "cannot write " + users::OfflineSettingsPath(Profile().Name));
      NewLine();
      Say("Sorry, your settings could not be kept: " + why + ".", S().ColorProb);
      session::LogLine(host::Drop.NodeNumber, " " + why, true);
      PressEnter();
    }
  }
}

}  // namespace

void OfflineMailMenu() {
  for (;;) {
    Title("Offline Mail (QWK)");
    auto item = [](const std::string& key, const std::string& text) {
      SetForeground(S().ColorMain);
      SendText(util::Spaces(10) + "<" + key + "> ... ");
      SetForeground(S().ColorText);
      SendLine(text);
    };
    item("D", "Download a packet of your new mail");
    item("U", "Upload a packet of replies");
    item("S", "Settings: conferences and limits");
    item("Q", "Quit to main menu");
    NewLine();
    SetForeground(S().ColorMain);
    SendText(util::Spaces(10) + "Board id " + config::QwkBbsId() + ", packets " + config::QwkBbsId() + ".QWK and " +
             config::QwkBbsId() + ".REP");
    NewLine();
    NewLine();
    SendText(util::Spaces(10) + "Offline Mail - [DUSQ?] ?");
    std::uint8_t key = 0;
    while (key == 0 && !Term.SessionEnded) {
      WaitForKey();
      key = GetHotKey("DUSQ?");
    }
    // The menu loops until Q is pressed or the session ends; it also returns after any choice
    // during which the session ended.
    if (Term.SessionEnded || key == 'Q') return;
    if (key == 'D') Download();
    if (key == 'U') Upload();
    if (key == 'S') Settings();
    if (key == '?') session::ShowHelpFile("ZOT-QWK");
    if (Term.SessionEnded) return;
  }
}

}  // namespace offline
