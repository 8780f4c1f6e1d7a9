// The record layer.
#include "msgbase/message_base.h"

#include <algorithm>

#include "config/settings.h"
#include "platform/dos_files.h"
#include "util/name_hash.h"
#include "util/program_end.h"
#include "util/text.h"

namespace msgbase {

// Holds the selected file paths, the block caches and the "current" records. Each read fills a
// current record, and each write encodes and stores one, so a change is made by reading, editing
// the current record, and writing it back.
MessageBaseState MessageBase;

namespace {

using platform::DosOk;

// Plain concatenation: the base path must not already carry an extension.
std::string Extension(const std::string& base, const char* extension) { return base + extension; }

// A failed file operation, with the file and the system's words for the log
// (`operation` and the file when the system said nothing, as for a record
// past the end).
void NoteFileError(platform::DosError error, const char* operation, const std::string& path,
                   const std::source_location& where = std::source_location::current()) {
  // Callers pass every result through here; a success records nothing.
  if (error != DosOk)
    util::NoteFileError(error, platform::FailureText(error, std::string(operation) + " " + platform::ResolvePath(path)),
                        where);
}

// Fill `cache` with block `block` of the file; a file that cannot be opened
// leaves the block held with no records.
void FillBlock(BlockCache& cache, const std::string& path, std::size_t recordSize, std::uint32_t perBlock,
               std::int32_t block) {
  // The block is marked before the open, so after a failure the block counts as held with no
  // records. CachedRecord then sees slot >= Count and tries again on the next access.
  cache.Block = block;
  cache.Count = 0;
  platform::FileHandle handle;
  platform::DosError error = platform::OpenFile(path, platform::OpenMode::ReadOnly, handle);
  if (error != DosOk) {
    NoteFileError(error, "cannot open", path);
    return;
  }
  std::size_t got = 0;
  // The byte offset of the block's first record. For example, with 64 records a block of 32 bytes
  // each, block 2 starts at byte 4096.
  error = platform::ReadSomeAt(handle, static_cast<std::uint64_t>(block) * perBlock * recordSize, cache.Buffer, got);
  platform::CloseFile(handle);
  if (error != DosOk) NoteFileError(error, "cannot read", path);
  // A short read at the end of the file leaves Count below perBlock, and a trailing partial record
  // is dropped by the division.
  cache.Count = static_cast<std::uint32_t>(got / recordSize);
}

// The record at 0-based position p through the cache; its bytes.
util::ConstBytes CachedRecord(BlockCache& cache, const std::string& path, std::size_t recordSize,
                              std::uint32_t perBlock, std::uint32_t p, bool zeroBeforeFill) {
  auto block = static_cast<std::int32_t>(p / perBlock);
  std::uint32_t slot = p % perBlock;
  // Refills when the wanted slot lies past what the last fill got, so records appended since then
  // are seen.
  if (cache.Block != block || slot >= cache.Count) {
    // Only header reads pass true. A record past the end of the .PTR then reads as zeros instead
    // of leftover bytes from another block.
    if (zeroBeforeFill) std::fill(cache.Buffer.begin(), cache.Buffer.end(), std::byte{0});
    FillBlock(cache, path, recordSize, perBlock, block);
  }
  // The span is returned even when slot >= Count after the fill.
  return util::ConstBytes(cache.Buffer).subspan(slot * recordSize, recordSize);
}

// On failure the count stays 0 and the error is only noted.
std::uint32_t Count(const std::string& path, std::size_t recordSize) {
  std::uint32_t count = 0;
  NoteFileError(platform::CountRecords(path, recordSize, count), "cannot use", path);
  return count;
}

void Write(const std::string& path, std::size_t recordSize, std::uint32_t p, util::ConstBytes bytes) {
  NoteFileError(platform::WriteRecord(path, recordSize, p, bytes), "cannot write", path);
}

// A single record with no cache; the destination is left as it is when
// the record cannot be read.
bool ReadSingle(const std::string& path, std::size_t recordSize, std::uint32_t p, util::Bytes out) {
  // The destination is left unchanged on failure; the error is noted and false returned.
  platform::DosError error = platform::ReadRecord(path, recordSize, p, out);
  NoteFileError(error, "cannot read", path);
  return error == DosOk;
}

// An empty cache (Block -1) matches no record.
bool InCachedBlock(const BlockCache& cache, std::uint32_t p, std::uint32_t perBlock) {
  return cache.Block >= 0 && static_cast<std::uint32_t>(cache.Block) == p / perBlock;
}

void Empty(BlockCache& cache) {
  cache.Block = -1;
  cache.Count = 0;
}

// After a write into the block a cache holds, the block is read again from
// disk through the cache; the current record stays as it was written.
template <class Record>
void RefreshAfterWrite(BlockCache& cache, std::uint32_t p, std::uint32_t perBlock, Record& current,
                       void (*read)(std::int32_t)) {
  // Reading p + 1 refills the cache through the 1-based reader. The saved copy then replaces what
  // was decoded, so the current record is the one the caller wrote.
  if (!InCachedBlock(cache, p, perBlock)) return;
  Record kept = current;
  Empty(cache);
  read(static_cast<std::int32_t>(p + 1));
  current = kept;
}

}  // namespace

// The number is padded to at least two digits: conference 5 gives MessageDirectory\SFMSG05.
std::string ConferenceBasePath(int conference) {
  std::string number = std::to_string(conference);
  if (number.size() < 2) number = "0" + number;
  return config::Settings.MessageDirectory + "\\SFMSG" + number;
}

// Opening read/write is the test. A missing file counts as writable; any other error becomes the
// text returned.
std::optional<std::string> UnwritableFile(const std::string& path) {
  platform::FileHandle handle;
  platform::DosError error = platform::OpenFile(path, platform::OpenMode::ReadWrite, handle);
  platform::CloseFile(handle);
  if (error == DosOk || error == platform::DosFileNotFound) return std::nullopt;
  return platform::FailureText(error, "cannot open " + platform::ResolvePath(path) + " for writing");
}

// Reports the first file that fails, in the order .PTR, .DAT, .IDX, .LMR.
std::optional<std::string> UnwritableMessageFile(const std::string& base) {
  for (const char* extension : {".PTR", ".DAT", ".IDX", ".LMR"})
    if (auto problem = UnwritableFile(Extension(base, extension))) return problem;
  return std::nullopt;
}

// Resets the whole state and sizes each cache buffer to records-per-block times record size. This
// must run before any cached read, because CachedRecord takes subspans of these buffers.
void InitRecordCaches() {
  MessageBase = MessageBaseState{};
  for (BlockCache& cache : MessageBase.HeaderCaches) cache.Buffer.assign(HeadersPerBlock * MessageHeader::Size, std::byte{0});
  MessageBase.IndexCache.Buffer.assign(IndexEntriesPerBlock * MessageIndexEntry::Size, std::byte{0});
  for (BlockCache& cache : MessageBase.SegmentCaches)
    cache.Buffer.assign(SegmentsPerBlock * TextSegment::Size, std::byte{0});
  MessageBase.ConferenceCache.Buffer.assign(ConferencesPerBlock * Conference::Size, std::byte{0});
}

// Clears every cache, the conference cache included, and any held header count, so nothing from
// the previous base can be served.
void SelectMessageBase(const std::string& basePath) {
  MessageBase.MessageBasePath = basePath;
  MessageBase.HeldCount = -1;
  Empty(MessageBase.HeaderCaches[0]);
  Empty(MessageBase.HeaderCaches[1]);
  MessageBase.NextHeaderCache = 0;
  Empty(MessageBase.IndexCache);
  Empty(MessageBase.SegmentCaches[0]);
  Empty(MessageBase.SegmentCaches[1]);
  MessageBase.NextSegmentCache = 0;
  Empty(MessageBase.ConferenceCache);
}

// k is 1-based, and k < 1 yields an empty header. Two caches alternate. Example: caches hold
// blocks 3 and 7 with cache 0 next; reading block 3 uses cache 0 and makes cache 1 next, so a
// later miss replaces block 7 and keeps the block just read.
void ReadHeader(std::int32_t k) {
  if (k < 1) {
    MessageBase.CurrentHeader = MessageHeader{};
    return;
  }
  auto p = static_cast<std::uint32_t>(k - 1);
  auto block = static_cast<std::int32_t>(p / HeadersPerBlock);
  int use = MessageBase.NextHeaderCache;
  for (int i = 0; i < 2; ++i)
    if (MessageBase.HeaderCaches[i].Block == block) use = i;
  // The buffer that served is kept; the other is the next to be replaced.
  MessageBase.NextHeaderCache = 1 - use;
  auto bytes = CachedRecord(MessageBase.HeaderCaches[use], Extension(MessageBase.MessageBasePath, ".PTR"),
                            MessageHeader::Size, HeadersPerBlock, p, true);
  MessageBase.CurrentHeader = DecodeHeader(bytes);
}

void WriteHeader(std::int32_t k) {
  if (k < 1) return;
  auto p = static_cast<std::uint32_t>(k - 1);
  EncodeHeader(MessageBase.CurrentHeader);
  Write(Extension(MessageBase.MessageBasePath, ".PTR"), MessageHeader::Size, p, MessageBase.CurrentHeader.Raw);
  // A write may extend the file, so a held count is dropped.
  MessageBase.HeldCount = -1;
  // The block written into is read again from disk; the current header
  // stays as it was written.
  bool held = false;
  // Every header cache holding the written block is emptied, so the reread below comes from disk.
  for (BlockCache& cache : MessageBase.HeaderCaches)
    if (InCachedBlock(cache, p, HeadersPerBlock)) {
      Empty(cache);
      held = true;
    }
  if (held) {
    MessageHeader kept = MessageBase.CurrentHeader;
    ReadHeader(k);
    MessageBase.CurrentHeader = kept;
  }
}

// The count is remembered only while a HeaderCountHold exists; otherwise each call counts the file
// again.
std::uint32_t HeaderCount() {
  if (MessageBase.HeaderCountHolds > 0 && MessageBase.HeldCount >= 0)
    return static_cast<std::uint32_t>(MessageBase.HeldCount);
  std::uint32_t count = Count(Extension(MessageBase.MessageBasePath, ".PTR"), MessageHeader::Size);
  if (MessageBase.HeaderCountHolds > 0) MessageBase.HeldCount = count;
  return count;
}

// Holds nest: each constructor adds one.
HeaderCountHold::HeaderCountHold() { ++MessageBase.HeaderCountHolds; }

HeaderCountHold::~HeaderCountHold() {
  // The held count is dropped only when the outermost hold ends.
  if (--MessageBase.HeaderCountHolds == 0) MessageBase.HeldCount = -1;
}

// k is 1-based, and k < 1 clears the entry. There is a single cache with no zeroing, unlike
// headers.
void ReadIndexEntry(std::int32_t k) {
  if (k < 1) {
    MessageBase.CurrentIndexEntry = MessageIndexEntry{};
    return;
  }
  auto bytes = CachedRecord(MessageBase.IndexCache, Extension(MessageBase.MessageBasePath, ".IDX"),
                            MessageIndexEntry::Size, IndexEntriesPerBlock, static_cast<std::uint32_t>(k - 1), false);
  MessageBase.CurrentIndexEntry = DecodeIndexEntry(bytes);
}

void WriteIndexEntry(std::int32_t k) {
  if (k < 1) return;
  auto p = static_cast<std::uint32_t>(k - 1);
  Write(Extension(MessageBase.MessageBasePath, ".IDX"), MessageIndexEntry::Size, p,
        EncodeIndexEntry(MessageBase.CurrentIndexEntry));
  RefreshAfterWrite(MessageBase.IndexCache, p, IndexEntriesPerBlock, MessageBase.CurrentIndexEntry, ReadIndexEntry);
}

// Opens .IDX once for a sequential pass. A failed open is noted, and Read then returns 0.
IndexPass::IndexPass() {
  NoteFileError(platform::OpenForReading(Extension(MessageBase.MessageBasePath, ".IDX"), File), "cannot open",
                Extension(MessageBase.MessageBasePath, ".IDX"));
}

std::uint32_t IndexPass::Read(std::int32_t first, std::span<std::byte> out) {
  // Returns 0 when the file is not open, first < 1, or the buffer holds less than one entry.
  if (!File.IsOpen() || first < 1 || out.size() < MessageIndexEntry::Size) return 0;
  std::size_t got = 0;
  // Only whole entries are asked for: a 100-byte buffer with 12-byte entries requests 96 bytes.
  std::size_t whole = out.size() - out.size() % MessageIndexEntry::Size;
  NoteFileError(platform::ReadSomeAt(File, static_cast<std::uint64_t>(first - 1) * MessageIndexEntry::Size,
                                     out.first(whole), got),
                "cannot read", Extension(MessageBase.MessageBasePath, ".IDX"));
  return static_cast<std::uint32_t>(got / MessageIndexEntry::Size);
}

// Reads .PTR directly, without touching the header caches. The file is opened on the first call
// and kept for later calls.
void IndexPass::ReadHeader(std::int32_t k) {
  // k < 1 takes the error path without noting anything, so the header is simply emptied.
  platform::DosError error = k < 1 ? platform::DosPathNotFound : DosOk;
  if (error == DosOk && !Headers.IsOpen()) {
    error = platform::OpenForReading(Extension(MessageBase.MessageBasePath, ".PTR"), Headers);
    NoteFileError(error, "cannot open", Extension(MessageBase.MessageBasePath, ".PTR"));
  }
  std::array<std::byte, MessageHeader::Size> bytes{};
  if (error == DosOk) {
    error = platform::ReadAt(Headers, static_cast<std::uint64_t>(k - 1) * MessageHeader::Size, bytes);
    NoteFileError(error, "cannot read", Extension(MessageBase.MessageBasePath, ".PTR"));
  }
  // Empty when there is none to read.
  MessageBase.CurrentHeader = error == DosOk ? DecodeHeader(bytes) : MessageHeader{};
}

// A binary search over the index, which must be ascending by message number; it returns the
// 1-based record, or 0. Example: numbers 10, 12, 15, 20, 22, searching 20. Middle 3 holds 15, so
// low becomes 4, and middle 4 holds 20. CurrentIndexEntry is left at the last entry probed.
std::int32_t FindMessageRecord(std::int32_t number) {
  if (number <= 0) return 0;
  std::int32_t low = 1, high = static_cast<std::int32_t>(IndexCount());
  while (low <= high) {
    std::int32_t middle = low + (high - low) / 2;
    ReadIndexEntry(middle);
    std::int32_t here = MessageBase.CurrentIndexEntry.MessageNumber;
    if (here == number) return middle;
    if (here < number) low = middle + 1;
    else high = middle - 1;
  }
  return 0;
}

std::uint32_t IndexCount() {
  return Count(Extension(MessageBase.MessageBasePath, ".IDX"), MessageIndexEntry::Size);
}

// s is 0-based, unlike header and index records. On a hit the hit buffer becomes the next to
// replace, the reverse of headers. A hit whose slot is past the last fill refills to catch
// appended segments. The result is false when the slot still lies past the file's end, though
// CurrentSegment is decoded from the buffer anyway.
bool ReadSegment(std::int32_t s) {
  if (s < 0) return false;
  auto p = static_cast<std::uint32_t>(s);
  auto block = static_cast<std::int32_t>(p / SegmentsPerBlock);
  std::uint32_t slot = p % SegmentsPerBlock;
  std::string path = Extension(MessageBase.MessageBasePath, ".DAT");
  int use = -1;
  for (int i = 0; i < 2; ++i)
    if (MessageBase.SegmentCaches[i].Block == block) use = i;
  if (use >= 0) {
    // The buffer that served a hit is the next one to be replaced.
    MessageBase.NextSegmentCache = use;
    if (slot >= MessageBase.SegmentCaches[use].Count)
      FillBlock(MessageBase.SegmentCaches[use], path, TextSegment::Size, SegmentsPerBlock, block);
  } else {
    use = MessageBase.NextSegmentCache;
    FillBlock(MessageBase.SegmentCaches[use], path, TextSegment::Size, SegmentsPerBlock, block);
    MessageBase.NextSegmentCache = 1 - use;
  }
  auto bytes = util::ConstBytes(MessageBase.SegmentCaches[use].Buffer).subspan(slot * TextSegment::Size,
                                                                               TextSegment::Size);
  MessageBase.CurrentSegment = DecodeSegment(bytes);
  return slot < MessageBase.SegmentCaches[use].Count;
}

std::uint32_t SegmentCount() { return Count(Extension(MessageBase.MessageBasePath, ".DAT"), TextSegment::Size); }

// A conference's .LMR is made as long as the user file was when it was
// created: users who came later have no record there yet. Such a user has
// read nothing in it (pointer 0); his first write extends the file.
void ReadLastRead(std::int32_t u) {
  // u is a 0-based user record, and a negative one is ignored.
  if (u < 0) return;
  std::array<std::byte, LastReadSize> bytes{};
  platform::FileHandle handle;
  platform::DosError error = platform::OpenForReading(Extension(MessageBase.MessageBasePath, ".LMR"), handle);
  std::size_t got = 0;
  if (error == DosOk) error = platform::ReadSomeAt(handle, static_cast<std::uint64_t>(u) * LastReadSize, bytes, got);
  platform::CloseFile(handle);
  NoteFileError(error, "cannot read", Extension(MessageBase.MessageBasePath, ".LMR"));
  // On an error CurrentLastRead keeps its previous value.
  if (error != DosOk) return;
  // A short read, as for a user past the end of the file, gives pointer 0.
  MessageBase.CurrentLastRead = got == LastReadSize ? util::ReadS32Le(bytes, 0) : 0;
}

void WriteLastRead(std::int32_t u) {
  if (u < 0) return;
  std::array<std::byte, LastReadSize> bytes{};
  util::WriteS32Le(bytes, 0, MessageBase.CurrentLastRead);
  // Writing past the end extends the file to the user's record.
  Write(Extension(MessageBase.MessageBasePath, ".LMR"), LastReadSize, static_cast<std::uint32_t>(u), bytes);
}

// Returns the error instead of noting it, for callers that handle the failure themselves.
platform::DosError TryWriteLastRead(std::int32_t u) {
  if (u < 0) return DosOk;
  std::array<std::byte, LastReadSize> bytes{};
  util::WriteS32Le(bytes, 0, MessageBase.CurrentLastRead);
  return platform::WriteRecord(Extension(MessageBase.MessageBasePath, ".LMR"), LastReadSize,
                               static_cast<std::uint32_t>(u), bytes);
}

std::uint32_t LastReadCount() {
  std::uint32_t count = Count(Extension(MessageBase.MessageBasePath, ".LMR"), LastReadSize);
  // The largest count seen sizes the .LMR of conferences created later.
  MessageBase.LargestLastReadCount = std::max(MessageBase.LargestLastReadCount, count);
  return count;
}

void CreateMessageBaseFiles() {
  const std::string& base = MessageBase.MessageBasePath;
  // Each of these files is written with no content.
  for (const char* extension : {".PTR", ".DAT", ".IDX"})
    NoteFileError(platform::WriteWholeFile(Extension(base, extension), ""), "cannot create", Extension(base, extension));
  // The new .LMR gets one zeroed record per user in the largest last-read file seen, so those
  // users read as pointer 0.
  std::string zeros(static_cast<std::size_t>(MessageBase.LargestLastReadCount) * LastReadSize, '\0');
  NoteFileError(platform::WriteWholeFile(Extension(base, ".LMR"), zeros), "cannot create", Extension(base, ".LMR"));
  // Reselecting drops any cached blocks of the old contents.
  SelectMessageBase(base);
}

// Appends a conference under a lock on the conference file. It creates the four message files as
// new files, then writes MessageBase.CurrentConference, which the caller must fill first, as the
// last record. Any failure deletes the files created so far; a failed record write also truncates
// the file back.
platform::DosError AppendConferenceRecord(std::int32_t& number, std::string& existing) {
  existing.clear();
  platform::FileHandle file;
  platform::DosError error =
      platform::OpenFile(Extension(MessageBase.ConferenceFilePath, ".DAT"), platform::OpenMode::ReadWrite, file);
  if (error == DosOk) error = platform::LockFile(file, 15000);
  std::uint64_t size = 0;
  if (error == DosOk) error = platform::FileSize(file, size);
  if (error != DosOk) return error;
  // Example: a file of 3 records gives conference 4, whose files are SFMSG04.*.
  number = static_cast<std::int32_t>(size / Conference::Size) + 1;
  const std::string base = ConferenceBasePath(number);
  std::vector<std::string> created;
  for (const char* extension : {".PTR", ".DAT", ".IDX", ".LMR"}) {
    platform::FileHandle handle;
    error = platform::CreateNewFile(Extension(base, extension), handle);
    if (error == DosOk && std::string_view(extension) == ".LMR") {
      std::string zeros(static_cast<std::size_t>(MessageBase.LargestLastReadCount) * LastReadSize, '\0');
      error = platform::WriteAt(handle, 0, std::as_bytes(std::span(zeros.data(), zeros.size())));
      created.push_back(Extension(base, extension));
    } else if (error == DosOk) {
      created.push_back(Extension(base, extension));
    }
    if (error != DosOk) {
      // A file that already exists is reported by its full path, and none of the four is kept.
      if (error == platform::DosFileExists) existing = platform::ResolvePath(Extension(base, extension));
      for (const std::string& path : created) platform::DeleteFile(path);
      return error;
    }
  }
  EncodeConference(MessageBase.CurrentConference);
  error = platform::WriteAt(file, static_cast<std::uint64_t>(number - 1) * Conference::Size,
                            MessageBase.CurrentConference.Raw);
  if (error != DosOk) {
    platform::TruncateFile(file, static_cast<std::uint64_t>(number - 1) * Conference::Size);
    for (const std::string& path : created) platform::DeleteFile(path);
    return error;
  }
  // The cached block may predate the new record, so it is dropped.
  Empty(MessageBase.ConferenceCache);
  return DosOk;
}

void SelectConferenceFile(const std::string& basePath) {
  MessageBase.ConferenceFilePath = basePath;
  Empty(MessageBase.ConferenceCache);
}

// n is 1-based, and n < 1 leaves the current conference unchanged.
void ReadConference(std::int32_t n) {
  if (n < 1) return;
  auto bytes = CachedRecord(MessageBase.ConferenceCache, Extension(MessageBase.ConferenceFilePath, ".DAT"),
                            Conference::Size, ConferencesPerBlock, static_cast<std::uint32_t>(n - 1), false);
  MessageBase.CurrentConference = DecodeConference(bytes);
}

void WriteConference(std::int32_t n) {
  if (n < 1) return;
  auto p = static_cast<std::uint32_t>(n - 1);
  EncodeConference(MessageBase.CurrentConference);
  Write(Extension(MessageBase.ConferenceFilePath, ".DAT"), Conference::Size, p, MessageBase.CurrentConference.Raw);
  RefreshAfterWrite(MessageBase.ConferenceCache, p, ConferencesPerBlock, MessageBase.CurrentConference, ReadConference);
}

std::uint32_t ConferenceCount() { return Count(Extension(MessageBase.ConferenceFilePath, ".DAT"), Conference::Size); }

// One read of the whole file. A trailing partial record is ignored, and on failure only the whole
// records already read are returned.
std::vector<Conference> ReadAllConferences() {
  const std::string path = Extension(MessageBase.ConferenceFilePath, ".DAT");
  std::vector<Conference> all;
  platform::FileHandle handle;
  platform::DosError error = platform::OpenFile(path, platform::OpenMode::ReadOnly, handle);
  std::uint64_t size = 0;
  if (error == DosOk) error = platform::FileSize(handle, size);
  std::vector<std::byte> bytes(static_cast<std::size_t>(size - size % Conference::Size));
  std::size_t got = 0;
  if (error == DosOk && !bytes.empty()) error = platform::ReadSomeAt(handle, 0, bytes, got);
  platform::CloseFile(handle);
  NoteFileError(error, "cannot read", path);
  all.reserve(got / Conference::Size);
  for (std::size_t at = 0; at + Conference::Size <= got; at += Conference::Size)
    all.push_back(DecodeConference(util::ConstBytes(bytes).subspan(at, Conference::Size)));
  return all;
}

void SelectHostUserFile(const std::string& basePath) { MessageBase.HostUserFilePath = basePath; }

// u is 0-based. On a failed read the current host user is left as it was.
void ReadHostUser(std::int32_t u) {
  if (u < 0) return;
  std::array<std::byte, HostUser::Size> bytes{};
  if (ReadSingle(Extension(MessageBase.HostUserFilePath, ".DAT"), HostUser::Size, static_cast<std::uint32_t>(u),
                 bytes))
    MessageBase.CurrentHostUser = DecodeHostUser(bytes);
}

void WriteHostUser(std::int32_t u) {
  if (u < 0) return;
  EncodeHostUser(MessageBase.CurrentHostUser);
  Write(Extension(MessageBase.HostUserFilePath, ".DAT"), HostUser::Size, static_cast<std::uint32_t>(u),
        MessageBase.CurrentHostUser.Raw);
}

// Under a lock, the on-disk record is read and merged with the current one, and the result
// replaces both the current record and the disk copy. When the disk record cannot be read whole,
// the current record is written as it is. A close error is reported only when nothing failed
// before it.
void WriteBackHostUser(std::int32_t u) {
  if (u < 0) return;
  platform::FileHandle file;
  platform::DosError error =
      platform::OpenFile(Extension(MessageBase.HostUserFilePath, ".DAT"), platform::OpenMode::ReadWrite, file);
  if (error == DosOk) error = platform::LockFile(file, 10000);
  const std::uint64_t at = static_cast<std::uint64_t>(u) * HostUser::Size;
  std::array<std::byte, HostUser::Size> disk{};
  std::size_t got = 0;
  if (error == DosOk) error = platform::ReadSomeAt(file, at, disk, got);
  HostUser& user = MessageBase.CurrentHostUser;
  if (error == DosOk && got == disk.size()) {
    user = DecodeHostUser(MergeHostUser(user, disk));
  } else {
    EncodeHostUser(user);
  }
  if (error == DosOk) error = platform::WriteAt(file, at, user.Raw);
  platform::DosError closed = platform::CloseFile(file);
  NoteFileError(error != DosOk ? error : closed, "cannot write", Extension(MessageBase.HostUserFilePath, ".DAT"));
}

namespace {

// The first record of SFUSERS.PTR whose name, passed through `fold`, equals
// `wanted`; -1 when none does.
std::int32_t FindHostUserName(const std::string& wanted, std::string (*fold)(std::string_view)) {
  // An empty name never matches.
  if (wanted.empty()) return -1;
  std::string bytes;
  platform::DosError error = platform::ReadWholeFile(Extension(MessageBase.HostUserFilePath, ".PTR"), bytes);
  NoteFileError(error, "cannot read", Extension(MessageBase.HostUserFilePath, ".PTR"));
  if (error != DosOk) return -1;
  auto all = std::as_bytes(std::span(bytes.data(), bytes.size()));
  // Names sit in fixed slots of HostUserNameSize bytes, so the slot index is the user number.
  for (std::size_t at = 0; at + HostUserNameSize <= bytes.size(); at += HostUserNameSize)
    if (fold(util::ReadPascalString(all, at, HostUserNameSize - 1)) == wanted)
      return static_cast<std::int32_t>(at / HostUserNameSize);
  return -1;
}

std::string AsIs(std::string_view text) { return std::string(text); }

}  // namespace

std::int32_t FindHostUser(const std::string& name) { return FindHostUserName(name, AsIs); }

// Both sides are upper-cased, so any mix of capitals matches.
std::int32_t FindHostUserIgnoringCase(const std::string& name) {
  return FindHostUserName(util::UpperCase(name), util::UpperCase);
}

// Each non-empty name is checked twice: as stored, and after ProperName.
bool HostUserWithNameCrc(std::uint32_t crc) {
  std::string bytes;
  platform::DosError error = platform::ReadWholeFile(Extension(MessageBase.HostUserFilePath, ".PTR"), bytes);
  NoteFileError(error, "cannot read", Extension(MessageBase.HostUserFilePath, ".PTR"));
  if (error != DosOk) return false;
  auto all = std::as_bytes(std::span(bytes.data(), bytes.size()));
  for (std::size_t at = 0; at + HostUserNameSize <= bytes.size(); at += HostUserNameSize) {
    std::string name = util::ReadPascalString(all, at, HostUserNameSize - 1);
    if (name.empty()) continue;
    if (util::NameCrc(name) == crc) return true;
    util::ProperName(name);  // as messages address him
    if (util::NameCrc(name) == crc) return true;
  }
  return false;
}

void SelectNodeFile(const std::string& basePath) { MessageBase.NodeFilePath = basePath; }

// Returns -1 when the node file cannot be opened, 0 when its first record cannot be read whole,
// and 1 after CurrentNode is filled.
int ReadNodeRecord() {
  platform::FileHandle handle;
  if (platform::OpenFile(Extension(MessageBase.NodeFilePath, ".DAT"), platform::OpenMode::ReadOnly, handle) != DosOk)
    return -1;
  std::array<std::byte, NodeRecord::Size> bytes{};
  platform::DosError error = platform::ReadAt(handle, 0, bytes);
  platform::CloseFile(handle);
  if (error != DosOk) return 0;  // a node file too short for its first record
  MessageBase.CurrentNode = DecodeNodeRecord(bytes);
  return 1;
}

// Returns whatever ReadTextFile returns, and `lines` is filled by it.
int OpenSharedText(const std::string& path, std::vector<std::string>& lines) {
  return platform::ReadTextFile(path, lines);
}

}  // namespace msgbase
