// The door-return record ZOTSYS.<node>: written when the caller leaves for
// an external door, so that the next start on the node takes him straight
// back to the main menu.
//
// One 128-byte record, little-endian:
//   0   1 byte   FullColor (0 or 1)
//   1   16-bit   UserNumber of the session that wrote it
//   3   16-bit   low word of the caller's profile index
//   5   31 bytes UserName: length byte and at most 30 characters
//   36  92 bytes zero
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "util/byte_codec.h"

namespace session {

struct DoorReturnRecord {
  bool FullColor = false;
  std::uint16_t UserNumber = 0;
  std::uint16_t ProfileIndex = 0;
  std::string UserName;
};

inline constexpr std::size_t DoorReturnRecordSize = 128;
inline constexpr std::size_t DoorReturnFullColorAt = 0;
inline constexpr std::size_t DoorReturnUserNumberAt = 1;
inline constexpr std::size_t DoorReturnProfileIndexAt = 3;
inline constexpr std::size_t DoorReturnUserNameAt = 5;
inline constexpr std::size_t DoorReturnUserNameCapacity = 30;
static_assert(DoorReturnUserNameAt + 1 + DoorReturnUserNameCapacity == 36);

using DoorReturnBytes = std::array<std::byte, DoorReturnRecordSize>;

DoorReturnBytes EncodeDoorReturn(const DoorReturnRecord& record);
DoorReturnRecord DecodeDoorReturn(util::ConstBytes bytes);

// "ZOTSYS.<node>" in the current directory.
std::string DoorReturnFileName(std::uint16_t node);

enum class DoorReturnTaken { None, Damaged, Taken };

// Read and delete the node's record. None when there is no record to open;
// Damaged when it opens but is cut short or cannot be read: it is deleted
// all the same, so that the node is not stuck with it, and the session
// starts afresh.
DoorReturnTaken TakeDoorReturnRecord(std::uint16_t node, DoorReturnRecord& record);
// Write the node's record, replacing any old one whole; returns the DOS
// error.
int WriteDoorReturnRecord(std::uint16_t node, const DoorReturnRecord& record);

}  // namespace session
