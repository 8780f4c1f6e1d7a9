// Storing a finished message: the text packer that fills the host's
// 128-byte text segments, and the append of header, index entry and text to
// a conference's files.
//
// Appends to one conference are serialised between nodes of ours by an
// exclusive lock on the conference's .PTR, held from counting its records to
// the last write; the files are the host's, byte for byte. Under the lock
// the text goes first, then the header, then the index entry (which makes
// the message exist for a scan): a store that fails part-way leaves at most
// unused segments at the end of .DAT.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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

// Append the message whose text is in the segment work file to conference
// header.ConferenceNumber. `repliedPosition` is the header record of the
// answered message in the current conference, 0 for a new message. When
// another program appended meanwhile, or the work file is empty, nothing is
// stored and the work file stays. The current conference is selected again
// afterwards, with the answered message read again for a reply.
void StoreMessage(const std::string& workFile, MessageHeader header, std::int32_t repliedPosition);

// How long a node waits for another node's append to the same conference.
inline constexpr int StoreLockWaitMs = 15000;

}  // namespace msgbase
