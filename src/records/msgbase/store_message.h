// Storing a finished message: the text packer that fills the host's
// 128-byte text segments, and the append of header, index entry and text to
// a conference's files.
//
// Appends to one conference are serialised between nodes of ours by an
// exclusive lock on the conference's .PTR, held from counting its records to
// the last write; the files are the host's, byte for byte. Under the lock
// the text goes first, then the header, then the index entry (which makes
// the message exist for a scan). A store that is stopped part-way leaves at
// most unused segments at the end of .DAT, or a header without its index
// entry, which the next store (or the next session entering the
// conference) completes or cuts back under the same lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "msgbase/records.h"
#include "platform/dos_files.h"

namespace msgbase {

// The segment being filled (its first byte counts the bytes used) and the
// segment work file it is written to.
struct SegmentPacker {
  std::array<std::byte, TextSegment::Size> Segment{};
  platform::FileHandle File;
  std::uint64_t Written = 0;  // records written so far
};

// Open (create) the segment work file for packing.
void StartPacking(SegmentPacker& packer, const std::string& path);
// Append a line and its end-of-line mark (0x01); full segments (127 text
// bytes) are written as they fill.
void PackLine(SegmentPacker& packer, std::string_view line);
// Write the last, partly filled segment when it holds any bytes, and close.
void FinishPacking(SegmentPacker& packer);

// How a store ended. Anything but Stored leaves the work file where it was,
// for the caller of StoreMessage to keep (the caller's words are never
// lost), and leaves the conference as it was.
enum class StoreOutcome {
  Stored,
  Empty,          // the work file holds no segment
  Busy,           // counts changed under us, or .PTR and .IDX disagree
  LockAbandoned,  // the lock wait was given up (the caller left)
  Full,           // the conference's text is past what 16-bit segment numbers reach
  NumbersUsedUp,  // the next message number would pass 2,147,483,647
  Failed,         // a file could not be read or written
};

struct StoreResult {
  StoreOutcome Outcome = StoreOutcome::Failed;
  platform::DosError Error = platform::DosOk;  // the DOS error of a failure
  std::string Cause;                           // in plain words, for the caller and the log
  std::int32_t MessageNumber = 0;              // the stored message's number
  bool Stored() const { return Outcome == StoreOutcome::Stored; }
};

// Called while another node holds the conference's lock, with the time
// waited so far; it waits a little (looking at the caller's line) and
// returns false to give up.
using StoreLockWait = std::function<bool(int waitedMs)>;

// Append the message whose text is in the segment work file to conference
// header.ConferenceNumber. `repliedPosition` is the header record of the
// answered message in the current conference, 0 for a new message. On
// success the work file is deleted. The current conference is selected
// again afterwards, with the answered message read again for a reply.
// Without `wait`, a held lock is waited for up to StoreLockWaitMs.
StoreResult StoreMessage(const std::string& workFile, MessageHeader header, std::int32_t repliedPosition,
                         const StoreLockWait& wait = {});

// A reply to header record `answeredPosition` of the conference it is
// stored in (h.ConferenceNumber, whatever the reader's current one is):
// its thread fields as a reply typed in the reader gets them, the answered
// message marked. The selected base is the current conference's after.
StoreResult StoreReplyTo(const std::string& workFile, MessageHeader header, std::int32_t answeredPosition,
                         const StoreLockWait& wait = {});

// How long a store without a wait function waits for another node's append.
inline constexpr int StoreLockWaitMs = 15000;

// What a look at a conference's ends found: a store that was stopped
// between its header and its index entry (a kill, a full disk) is completed
// from its header when the header and its text are whole, else the header
// is cut off, so that .PTR and .IDX agree again.
enum class RepairOutcome { Intact, RolledForward, CutBack, NotLooked };

// Under the conference's lock (not waited for: a node that holds it is
// storing, and finishes the job itself), make the selected base's .PTR and
// .IDX agree again. Never leaves a pending file error: a base that cannot
// be written is left as it is.
RepairOutcome RepairInterruptedStore();

// Most segments a conference's .DAT may hold: a message's StartSeg is 16 bits.
inline constexpr std::uint32_t MaxSegments = 65536;

namespace testhooks {
// Called after each write of a store: 1 text, 2 header, 3 index entry. A
// non-zero result is taken as that write's DOS error; a test may also end
// the process there, as a kill would.
inline int (*AfterStoreWrite)(int step) = nullptr;
}  // namespace testhooks

}  // namespace msgbase
