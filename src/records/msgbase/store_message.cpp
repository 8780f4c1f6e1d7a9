// The text packer and StoreMessage.
#include "msgbase/store_message.h"

#include <algorithm>
#include <climits>
#include <utility>
#include <vector>

#include "msgbase/conferences.h"
#include "msgbase/message_base.h"
#include "platform/console_tty.h"
#include "util/dates.h"
#include "util/name_hash.h"
#include "util/program_end.h"

namespace msgbase {

namespace {

using platform::DosOk;

constexpr std::size_t SegmentText = TextSegment::Capacity;  // 127
constexpr std::size_t CopyRecords = 20;

void Checked(platform::DosError error, const char* what) {
  if (error != DosOk) util::RaiseFatal(error, platform::FailureText(error, what));
}

void WriteSegment(SegmentPacker& packer) {
  Checked(platform::WriteAt(packer.File, packer.Written * TextSegment::Size, packer.Segment),
          "cannot write the segment work file");
  ++packer.Written;
}

void Append(SegmentPacker& packer, std::byte b, bool clearAfter) {
  auto count = static_cast<std::size_t>(packer.Segment[0]);
  packer.Segment[count + 1] = b;
  packer.Segment[0] = static_cast<std::byte>(count + 1);
  if (count + 1 < SegmentText) return;
  WriteSegment(packer);
  if (clearAfter) packer.Segment.fill(std::byte{0});
  packer.Segment[0] = std::byte{0};
}

std::string BaseOf(int conference) { return ConferenceBasePath(conference); }

// The answered message (CurrentHeader, record `position` of the selected
// base) marked as the start of a thread when it is in none yet; the root
// of its thread when it is in one.
std::int32_t MarkAnswered(std::int32_t position) {
  MessageHeader& answered = MessageBase.CurrentHeader;
  if (answered.ThreadMsg) return answered.OriginalNumber;
  if (position >= 1 && static_cast<std::uint32_t>(position) <= HeaderCount()) {
    answered.ThreadMsg = true;
    answered.ThreadStart = true;
    WriteHeader(position);
  }
  return -1;
}

// The thread marks of the answered message, and the root of its thread.
std::int32_t MarkThread(MessageHeader& h, std::int32_t repliedPosition) {
  if (h.ConferenceNumber != CurrentConferenceInfo.Number) {
    // A reply stored in another conference joins no thread there.
    h.ThreadMsg = false;
    return -1;
  }
  if (!h.ThreadMsg) return -1;
  return MarkAnswered(repliedPosition);
}

platform::DosError Injected(int step) {
  return testhooks::AfterStoreWrite != nullptr ? testhooks::AfterStoreWrite(step) : DosOk;
}

StoreResult Failure(StoreOutcome outcome, platform::DosError error, std::string cause) {
  return StoreResult{outcome, error, std::move(cause)};
}

StoreResult FileFailure(platform::DosError error, const std::string& what) {
  std::string reason = platform::LastSystemErrorText();
  return Failure(StoreOutcome::Failed, error, what + (reason.empty() ? "" : ": " + reason));
}

// Copy the work file's records to the target .DAT from record `start`.
platform::DosError CopySegments(platform::FileHandle& work, std::uint32_t start) {
  platform::FileHandle dat;
  platform::DosError error = platform::OpenFile(MessageBase.MessageBasePath + ".DAT", platform::OpenMode::WriteOnly, dat);
  if (error != DosOk) return error;
  std::vector<std::byte> block(CopyRecords * TextSegment::Size);
  std::uint64_t from = 0;
  std::uint64_t to = static_cast<std::uint64_t>(start) * TextSegment::Size;
  for (;;) {
    std::size_t got = 0;
    error = platform::ReadSomeAt(work, from, block, got);
    if (error != DosOk) return error;
    got -= got % TextSegment::Size;
    if (got == 0) break;
    error = platform::WriteAt(dat, to, std::span(block).first(got));
    if (error != DosOk) return error;
    from += got;
    to += got;
  }
  return platform::CloseFile(dat);
}

// Write index entry k (1-based) of the selected base, reporting the error.
platform::DosError WriteEntryAt(std::uint32_t k, const MessageIndexEntry& entry) {
  platform::FileHandle idx;
  platform::DosError error = platform::OpenFile(MessageBase.MessageBasePath + ".IDX", platform::OpenMode::WriteOnly, idx);
  if (error != DosOk) return error;
  auto bytes = EncodeIndexEntry(entry);
  error = platform::WriteAt(idx, static_cast<std::uint64_t>(k - 1) * MessageIndexEntry::Size, bytes);
  platform::DosError closed = platform::CloseFile(idx);
  return error != DosOk ? error : closed;
}

MessageIndexEntry EntryFor(const MessageHeader& h) {
  return MessageIndexEntry{static_cast<std::int32_t>(util::NameCrc(h.From)), static_cast<std::int32_t>(util::NameCrc(h.To)),
                           h.MessageNumber, h.OriginalNumber};
}

// The last index entry's message number, read from disk (0 for none).
std::int32_t LastNumber(std::uint32_t indexCount) {
  if (indexCount == 0) return 0;
  ReadIndexEntry(static_cast<std::int32_t>(indexCount));
  return MessageBase.CurrentIndexEntry.MessageNumber;
}

// With the .PTR open and locked: a header past the index's count is the
// end of a store that stopped before its index entry. Completed from the
// header when that is whole (its number follows the index, its text lies in
// .DAT), else cut off; a torn record after the last whole one is cut too.
RepairOutcome Repair(platform::FileHandle& ptr) {
  std::uint64_t size = 0;
  if (platform::FileSize(ptr, size) != DosOk) return RepairOutcome::NotLooked;
  std::uint32_t indexCount = 0;
  if (platform::CountRecords(MessageBase.MessageBasePath + ".IDX", MessageIndexEntry::Size, indexCount) != DosOk)
    return RepairOutcome::NotLooked;
  std::uint64_t headers = size / MessageHeader::Size;
  if (headers == indexCount && size % MessageHeader::Size == 0) return RepairOutcome::Intact;
  if (headers < indexCount) return RepairOutcome::NotLooked;  // somebody else's trouble: not ours to cut
  std::uint64_t keep = static_cast<std::uint64_t>(indexCount) * MessageHeader::Size;
  RepairOutcome outcome = RepairOutcome::CutBack;
  if (headers == std::uint64_t{indexCount} + 1) {
    std::array<std::byte, MessageHeader::Size> raw{};
    if (platform::ReadAt(ptr, keep, raw) == DosOk) {
      MessageHeader h = DecodeHeader(raw);
      std::uint32_t segments = 0;
      platform::CountRecords(MessageBase.MessageBasePath + ".DAT", TextSegment::Size, segments);
      std::int32_t last = LastNumber(indexCount);
      bool whole = last < INT32_MAX && h.MessageNumber == last + 1 && h.NumSegs > 0 &&
                   std::uint32_t{h.StartSeg} + h.NumSegs <= segments;
      if (whole && WriteEntryAt(indexCount + 1, EntryFor(h)) == DosOk) {
        keep += MessageHeader::Size;
        outcome = RepairOutcome::RolledForward;
      }
    }
  }
  if (size != keep && platform::TruncateFile(ptr, keep) != DosOk) return RepairOutcome::NotLooked;
  // What the caches held of either file is stale now.
  SelectMessageBase(MessageBase.MessageBasePath);
  return outcome;
}

// Take the conference's lock: at once, or as long as `wait` lets us.
platform::DosError TakeLock(platform::FileHandle& ptr, const StoreLockWait& wait) {
  if (!wait) return platform::LockFile(ptr, StoreLockWaitMs);
  for (int waited = 0;;) {
    platform::DosError error = platform::LockFile(ptr, 0);
    if (error != platform::DosAccessDenied) return error;
    long long before = platform::MonotonicMilliseconds();
    if (!wait(waited)) return error;
    waited += static_cast<int>(std::max<long long>(1, platform::MonotonicMilliseconds() - before));
  }
}

// The store proper, on the selected target base.
StoreResult Store(const std::string& workFile, MessageHeader& h, std::int32_t root, const StoreLockWait& wait) {
  const int pendingBefore = util::PendingFileError();
  platform::FileHandle work;
  platform::DosError error = platform::OpenFile(workFile, platform::OpenMode::ReadOnly, work);
  if (error != DosOk) return FileFailure(error, "cannot open the message's work file " + workFile);
  std::uint64_t workSize = 0;
  error = platform::FileSize(work, workSize);
  if (error != DosOk) return FileFailure(error, "cannot read the message's work file " + workFile);
  std::uint64_t segments = workSize / TextSegment::Size;
  if (segments == 0) return Failure(StoreOutcome::Empty, DosOk, "the message has no text");
  if (segments >= MaxSegments) return Failure(StoreOutcome::Full, DosOk, "the message is too long to store");

  // From the count to the last write no other node of ours appends here.
  const std::string ptrPath = MessageBase.MessageBasePath + ".PTR";
  platform::FileHandle ptr;
  error = platform::OpenFile(ptrPath, platform::OpenMode::ReadWrite, ptr);
  if (error != DosOk) return FileFailure(error, "cannot open " + ptrPath + " for writing");
  error = TakeLock(ptr, wait);
  if (error == platform::DosAccessDenied)
    return Failure(wait ? StoreOutcome::LockAbandoned : StoreOutcome::Busy, error,
                   "another node held the conference's lock");
  if (error != DosOk) return FileFailure(error, "cannot lock " + ptrPath);

  // A store that another node stopped half-way is completed (or undone)
  // first, so that one such store never blocks the conference for good.
  Repair(ptr);

  std::uint32_t n = IndexCount();
  std::int32_t last = LastNumber(n);
  if (last == INT32_MAX)
    return Failure(StoreOutcome::NumbersUsedUp, DosOk, "the conference's message numbers are used up");
  h.MessageNumber = last + 1;
  h.OriginalNumber = h.MessageNumber;
  h.DateTime = util::NowText();
  if (h.ThreadMsg && root >= 0) h.OriginalNumber = root;
  std::uint32_t start = SegmentCount();
  if (std::uint64_t{start} + segments > MaxSegments)
    return Failure(StoreOutcome::Full, DosOk, "the conference is full (its text reaches 65,536 segments)");
  h.NumSegs = static_cast<std::uint16_t>(segments);
  h.StartSeg = static_cast<std::uint16_t>(start);

  // Another program that does not lock may still have appended.
  if (IndexCount() != n || HeaderCount() != n)
    return Failure(StoreOutcome::Busy, DosOk, "the conference's .PTR and .IDX counts disagree");
  // The store reports its own failures from here on; a count that failed
  // above shows again as a failed write below.
  if (pendingBefore == 0) util::ClearFileError();

  error = CopySegments(work, start);
  if (error == DosOk) error = Injected(1);
  if (error != DosOk) return FileFailure(error, "cannot write the text to " + MessageBase.MessageBasePath + ".DAT");
  EncodeHeader(h);
  error = platform::WriteAt(ptr, static_cast<std::uint64_t>(n) * MessageHeader::Size, h.Raw);
  if (error == DosOk) error = Injected(2);
  if (error != DosOk) {
    StoreResult failed = FileFailure(error, "cannot write the header to " + ptrPath);
    platform::TruncateFile(ptr, static_cast<std::uint64_t>(n) * MessageHeader::Size);
    return failed;
  }
  error = WriteEntryAt(n + 1, EntryFor(h));
  if (error == DosOk) error = Injected(3);
  if (error != DosOk) {
    StoreResult failed = FileFailure(error, "cannot write the index entry to " + MessageBase.MessageBasePath + ".IDX");
    // Without its index entry the header is cut off again; the cut length
    // of .IDX is cut back too (a torn entry would be overwritten anyway).
    platform::TruncateFile(ptr, static_cast<std::uint64_t>(n) * MessageHeader::Size);
    platform::FileHandle idx;
    if (platform::OpenFile(MessageBase.MessageBasePath + ".IDX", platform::OpenMode::WriteOnly, idx) == DosOk)
      platform::TruncateFile(idx, static_cast<std::uint64_t>(n) * MessageIndexEntry::Size);
    return failed;
  }
  platform::CloseFile(work);
  // Stored: the work file has done its job. A work file that will not go
  // away is harmless (the next message's packing truncates it).
  platform::DeleteFile(workFile);
  return StoreResult{StoreOutcome::Stored, DosOk, {}, h.MessageNumber};
}

}  // namespace

void StartPacking(SegmentPacker& packer, const std::string& path) {
  packer.Segment.fill(std::byte{0});
  packer.Written = 0;
  Checked(platform::CreateFile(path, packer.File), "cannot create the segment work file");
}

void PackLine(SegmentPacker& packer, std::string_view line) {
  for (char c : line) Append(packer, static_cast<std::byte>(c), true);
  Append(packer, std::byte{0x01}, false);
}

void FinishPacking(SegmentPacker& packer) {
  if (packer.Segment[0] != std::byte{0}) WriteSegment(packer);
  Checked(platform::CloseFile(packer.File), "cannot close the segment work file");
}

RepairOutcome RepairInterruptedStore() {
  platform::FileHandle ptr;
  if (platform::OpenFile(MessageBase.MessageBasePath + ".PTR", platform::OpenMode::ReadWrite, ptr) != DosOk)
    return RepairOutcome::NotLooked;
  if (platform::LockFile(ptr, 0) != DosOk) return RepairOutcome::NotLooked;
  int pending = util::PendingFileError();
  RepairOutcome outcome = Repair(ptr);
  if (pending == DosOk) util::ClearFileError();  // a look never ends the session
  return outcome;
}

StoreResult StoreReplyTo(const std::string& workFile, MessageHeader h, std::int32_t answeredPosition,
                         const StoreLockWait& wait) {
  SelectMessageBase(BaseOf(h.ConferenceNumber));
  ReadHeader(answeredPosition);
  h.ThreadMsg = true;
  h.OriginalNumber = MessageBase.CurrentHeader.MessageNumber;
  std::int32_t root = MarkAnswered(answeredPosition);
  StoreResult result = Store(workFile, h, root, wait);
  ReadConference(CurrentConferenceInfo.Number);
  SelectMessageBase(BaseOf(CurrentConferenceInfo.Number));
  return result;
}

StoreResult StoreMessage(const std::string& workFile, MessageHeader h, std::int32_t repliedPosition,
                         const StoreLockWait& wait) {
  std::int32_t root = MarkThread(h, repliedPosition);
  SelectMessageBase(BaseOf(h.ConferenceNumber));
  StoreResult result = Store(workFile, h, root, wait);

  ReadConference(CurrentConferenceInfo.Number);
  SelectMessageBase(BaseOf(CurrentConferenceInfo.Number));
  if (repliedPosition != 0) {
    ReadHeader(repliedPosition);
    ReadIndexEntry(repliedPosition);
  }
  return result;
}

}  // namespace msgbase
