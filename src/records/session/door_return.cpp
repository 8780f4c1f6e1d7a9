// The door-return record.
#include "session/door_return.h"

#include "platform/dos_files.h"
#include "util/program_end.h"

namespace session {

// Starts from a zeroed 128-byte array, so bytes 36 to 127 and any name bytes past the name's
// length stay zero. Each field goes at its fixed offset, with 16-bit values low byte first.
DoorReturnBytes EncodeDoorReturn(const DoorReturnRecord& record) {
  DoorReturnBytes bytes{};
  util::WriteBool(bytes, DoorReturnFullColorAt, record.FullColor);
  util::WriteU16Le(bytes, DoorReturnUserNumberAt, record.UserNumber);
  util::WriteU16Le(bytes, DoorReturnProfileIndexAt, record.ProfileIndex);
  util::WritePascalString(bytes, DoorReturnUserNameAt, DoorReturnUserNameCapacity, record.UserName);
  return bytes;
}

// Reads back the same offsets that EncodeDoorReturn writes. The name's length byte is at offset 5,
// with at most 30 characters after it.
DoorReturnRecord DecodeDoorReturn(util::ConstBytes bytes) {
  DoorReturnRecord record;
  record.FullColor = util::ReadBool(bytes, DoorReturnFullColorAt);
  record.UserNumber = util::ReadU16Le(bytes, DoorReturnUserNumberAt);
  record.ProfileIndex = util::ReadU16Le(bytes, DoorReturnProfileIndexAt);
  record.UserName = util::ReadPascalString(bytes, DoorReturnUserNameAt, DoorReturnUserNameCapacity);
  return record;
}

// Node 3 gives "ZOTSYS.3". The number is not padded.
std::string DoorReturnFileName(std::uint16_t node) { return "ZOTSYS." + std::to_string(node); }

DoorReturnTaken TakeDoorReturnRecord(std::uint16_t node, DoorReturnRecord& record) {
  std::string name = DoorReturnFileName(node);
  platform::FileHandle handle;
  // Any failure to open counts as no record, and `record` is left as it was.
  if (platform::OpenFile(name, platform::OpenMode::ReadOnly, handle) != platform::DosOk) return DoorReturnTaken::None;
  DoorReturnBytes bytes{};
  platform::DosError readError = platform::ReadAt(handle, 0, bytes);
  platform::CloseFile(handle);
  // The delete happens whether or not the read worked, so a damaged record is not found again at
  // the next start. A failed delete is only passed to NoteFileError, and the result still follows
  // the read.
  platform::DosError error = platform::DeleteFile(name);
  if (error != platform::DosOk) util::NoteFileError(error, platform::FailureText(error, "cannot delete " + name));
  // `record` is assigned only when the read succeeded.
  if (readError != platform::DosOk) return DoorReturnTaken::Damaged;
  record = DecodeDoorReturn(bytes);
  return DoorReturnTaken::Taken;
}

int WriteDoorReturnRecord(std::uint16_t node, const DoorReturnRecord& record) {
  DoorReturnBytes bytes = EncodeDoorReturn(record);
  return platform::ReplaceWholeFile(DoorReturnFileName(node),
                                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace session
