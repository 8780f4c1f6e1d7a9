// The text packer and StoreMessage.
#include "msgbase/store_message.h"

#include <vector>

#include "msgbase/conferences.h"
#include "msgbase/message_base.h"
#include "util/dates.h"
#include "util/name_hash.h"
#include "util/program_end.h"

namespace msgbase {

namespace {

using platform::DosOk;

constexpr std::size_t SegmentText = TextSegment::Capacity;  // 127
// The number of records moved per read and per write when the work file is copied into .DAT.
constexpr std::size_t CopyRecords = 20;

void Checked(platform::DosError error, const char* what) {
  if (error != DosOk) util::RaiseFatal(error, what);
}

// Record number Written goes at Written * TextSegment::Size, so the work file holds whole records
// in order.
void WriteSegment(SegmentPacker& packer) {
  Checked(platform::WriteAt(packer.File, packer.Written * TextSegment::Size, packer.Segment),
          "cannot write the segment work file");
  ++packer.Written;
}

void Append(SegmentPacker& packer, std::byte b, bool clearAfter) {
  // Segment[0] counts the text bytes already held, so the next byte goes at index count + 1. At
  // 127 the segment is full: it is written and its count reset, and clearAfter decides whether the
  // old bytes are zeroed as well.
  auto count = static_cast<std::size_t>(packer.Segment[0]);
  packer.Segment[count + 1] = b;
  packer.Segment[0] = static_cast<std::byte>(count + 1);
  if (count + 1 < SegmentText) return;
  WriteSegment(packer);
  if (clearAfter) packer.Segment.fill(std::byte{0});
  packer.Segment[0] = std::byte{0};
}

std::string BaseOf(int conference) { return ConferenceBasePath(conference); }

// The thread marks of the answered message, and the root of its thread.
std::int32_t MarkThread(MessageHeader& h, std::int32_t repliedPosition) {
  // -1 means no root, and the new message then keeps its own number as OriginalNumber.
  std::int32_t root = -1;
  if (h.ConferenceNumber != CurrentConferenceInfo.Number) {
    // A reply stored in another conference joins no thread there.
    h.ThreadMsg = false;
    return root;
  }
  if (!h.ThreadMsg) return root;
  MessageHeader& answered = MessageBase.CurrentHeader;
  if (answered.ThreadMsg) {
    root = answered.OriginalNumber;
  } else if (repliedPosition >= 1 && static_cast<std::uint32_t>(repliedPosition) <= HeaderCount()) {
    answered.ThreadMsg = true;
    answered.ThreadStart = true;
    WriteHeader(repliedPosition);
  }
  return root;
}

// Copy the work file's records to the target .DAT from record `start`.
void CopySegments(platform::FileHandle& work, std::uint32_t start) {
  platform::FileHandle dat;
  Checked(platform::OpenFile(MessageBase.MessageBasePath + ".DAT", platform::OpenMode::WriteOnly, dat),
          "cannot open the conference's .DAT");
  std::vector<std::byte> block(CopyRecords * TextSegment::Size);
  std::uint64_t from = 0;
  std::uint64_t to = static_cast<std::uint64_t>(start) * TextSegment::Size;
  for (;;) {
    std::size_t got = 0;
    Checked(platform::ReadSomeAt(work, from, block, got), "cannot read the segment work file");
    // A trailing partial record is dropped, and a read with no whole record ends the copy.
    got -= got % TextSegment::Size;
    if (got == 0) break;
    Checked(platform::WriteAt(dat, to, std::span(block).first(got)), "cannot write the conference's .DAT");
    from += got;
    to += got;
  }
  Checked(platform::CloseFile(dat), "cannot close the conference's .DAT");
}

}  // namespace

void StartPacking(SegmentPacker& packer, const std::string& path) {
  packer.Segment.fill(std::byte{0});
  packer.Written = 0;
  Checked(platform::CreateFile(path, packer.File), "cannot create the segment work file");
}

void PackLine(SegmentPacker& packer, std::string_view line) {
  for (char c : line) Append(packer, static_cast<std::byte>(c), true);
  // A 126-byte line plus its mark fills the segment's 127 bytes exactly, so it is written right
  // here.
  Append(packer, std::byte{0x01}, false);
}

void FinishPacking(SegmentPacker& packer) {
  // A message with no text leaves an empty work file, and StoreMessage then stores nothing.
  if (packer.Segment[0] != std::byte{0}) WriteSegment(packer);
  Checked(platform::CloseFile(packer.File), "cannot close the segment work file");
}

void StoreMessage(const std::string& workFile, MessageHeader h, std::int32_t repliedPosition) {
  // This runs before the target base is selected, while the answered message's header is still the
  // current one.
  std::int32_t root = MarkThread(h, repliedPosition);
  SelectMessageBase(BaseOf(h.ConferenceNumber));

  // From the count to the last write no other node of ours appends here.
  platform::FileHandle ptr;
  platform::DosError error = platform::OpenFile(MessageBase.MessageBasePath + ".PTR", platform::OpenMode::ReadWrite, ptr);
  // If the open or the lock fails, the error is noted and nothing is stored; the work file stays.
  if (error == DosOk) error = platform::LockFile(ptr, StoreLockWaitMs);
  util::NoteFileError(error);
  if (error == DosOk) {
    std::uint32_t n = IndexCount();
    std::int32_t last = 0;
    // An empty index gives last 0, so the first message is number 1; if the last entry is numbered
    // 41, the new one is 42.
    if (n > 0) {
      ReadIndexEntry(static_cast<std::int32_t>(n));
      last = MessageBase.CurrentIndexEntry.MessageNumber;
    }
    h.MessageNumber = last + 1;
    h.OriginalNumber = h.MessageNumber;
    h.DateTime = util::NowText();
    if (h.ThreadMsg && root >= 0) h.OriginalNumber = root;

    platform::FileHandle work;
    Checked(platform::OpenFile(workFile, platform::OpenMode::ReadOnly, work), "cannot open the segment work file");
    MessageIndexEntry entry{static_cast<std::int32_t>(util::NameCrc(h.From)),
                            static_cast<std::int32_t>(util::NameCrc(h.To)), h.MessageNumber, h.OriginalNumber};
    std::uint64_t workSize = 0;
    Checked(platform::FileSize(work, workSize), "cannot read the segment work file");
    // The text goes at the current end of .DAT: StartSeg is the .DAT record count, and NumSegs is
    // the number of whole records in the work file.
    h.NumSegs = static_cast<std::uint16_t>(workSize / TextSegment::Size);
    h.StartSeg = static_cast<std::uint16_t>(SegmentCount());

    // Another program that does not lock may still have appended: then
    // nothing is stored.
    if (h.NumSegs > 0 && IndexCount() == n && HeaderCount() == n) {
      CopySegments(work, h.StartSeg);
      EncodeHeader(h);
      // The header goes to 0-based record n, at offset n * MessageHeader::Size, while the index
      // entry goes to position n + 1.
      platform::DosError written = platform::WriteAt(ptr, static_cast<std::uint64_t>(n) * MessageHeader::Size, h.Raw);
      util::NoteFileError(written);
      if (written == DosOk) {
        MessageBase.CurrentIndexEntry = entry;
        WriteIndexEntry(static_cast<std::int32_t>(n + 1));
        platform::CloseFile(work);
        // The work file is deleted only after both the header and the index entry are written, so
        // a failed store leaves it in place.
        Checked(platform::DeleteFile(workFile), "cannot delete the segment work file");
      }
    }
    platform::CloseFile(work);
  }
  platform::CloseFile(ptr);

  // Selecting the caller's conference again and rereading the answered header and index entry
  // brings MessageBase back to the state it had before the store.
  ReadConference(CurrentConferenceInfo.Number);
  SelectMessageBase(BaseOf(CurrentConferenceInfo.Number));
  if (repliedPosition != 0) {
    ReadHeader(repliedPosition);
    ReadIndexEntry(repliedPosition);
  }
}

}  // namespace msgbase
