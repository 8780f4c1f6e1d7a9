// The record layer over the host's shared files: a conference's message
// base (.PTR headers, .IDX index entries, .DAT text segments, .LMR last-read
// pointers), SFMCONF.DAT, SFUSERS and SFNODE.DAT.
//
// Every operation opens its file, transfers one record or block, and closes
// it again; nothing stays open and nothing is locked, since other nodes and
// the host use the same files at the same time. Reads of headers, index
// entries, segments and conferences go through block caches. Operations
// report no status: a failure becomes the pending file error, which the
// next checked operation turns into the end of the session.
//
// Record numbers: .PTR, .IDX and SFMCONF.DAT from 1; .DAT, .LMR and SFUSERS
// from 0.
#pragma once

#include <cstdint>
#include <span>
#include <optional>
#include <string>
#include <vector>

#include "msgbase/records.h"
#include "platform/dos_files.h"

namespace msgbase {

// A file's block cache: which block it holds and how many records the last
// fill read.
struct BlockCache {
  std::vector<std::byte> Buffer;
  std::int32_t Block = -1;  // -1: empty
  std::uint32_t Count = 0;
};

struct MessageBaseState {
  MessageHeader CurrentHeader;
  MessageIndexEntry CurrentIndexEntry;
  TextSegment CurrentSegment;
  std::int32_t CurrentLastRead = 0;
  Conference CurrentConference;
  HostUser CurrentHostUser;
  NodeRecord CurrentNode;

  std::string MessageBasePath;  // without extension
  std::string ConferenceFilePath;
  std::string HostUserFilePath;
  std::string NodeFilePath;

  // Two blocks of headers: a screen often wants the first block and the
  // last (the reader's place and the newest messages) at once.
  BlockCache HeaderCaches[2];
  int NextHeaderCache = 0;
  BlockCache IndexCache;
  BlockCache SegmentCaches[2];
  int NextSegmentCache = 0;
  BlockCache ConferenceCache;
  std::uint32_t LargestLastReadCount = 0;

  // While a HeaderCountHold lives, the header count of the selected base is
  // taken once (HeldCount < 0: not taken yet).
  int HeaderCountHolds = 0;
  std::int64_t HeldCount = -1;
};

extern MessageBaseState MessageBase;

inline constexpr std::uint32_t HeadersPerBlock = 32, IndexEntriesPerBlock = 128, SegmentsPerBlock = 32,
                               ConferencesPerBlock = 32;

// The base path of conference n: the message directory, "\SFMSG", and n with
// at least two digits.
std::string ConferenceBasePath(int conference);
// The first of a message base's files (`base` without extension) that this
// program may not write, said for the sysop ("cannot open ... for writing:
// Permission denied"); nothing when all may be written. Files are opened
// and closed, never changed; one that does not exist yet is no problem.
// Never while this process holds a lock on one of them: closing any
// descriptor of a file drops the process's fcntl locks on it.
std::optional<std::string> UnwritableMessageFile(const std::string& base);
// The same for one file.
std::optional<std::string> UnwritableFile(const std::string& path);

void InitRecordCaches();
void SelectMessageBase(const std::string& basePath);
void ReadHeader(std::int32_t k);
void WriteHeader(std::int32_t k);
std::uint32_t HeaderCount();

// One header count for everything done while it lives (one screen drawn):
// the parts of a screen agree on "n of N", and the file is asked once.
// Selecting another base or writing a header ends what it held.
struct HeaderCountHold {
  HeaderCountHold();
  ~HeaderCountHold();
  HeaderCountHold(const HeaderCountHold&) = delete;
  HeaderCountHold& operator=(const HeaderCountHold&) = delete;
};
void ReadIndexEntry(std::int32_t k);
void WriteIndexEntry(std::int32_t k);
std::uint32_t IndexCount();
// The header record (from 1) of the message numbered `number` in the
// selected base, 0 when it has none: the index's numbers rise with its
// records, so it is found in a few reads.
std::int32_t FindMessageRecord(std::int32_t number);
// The current conference's .IDX open for one pass over the whole index (a
// scan, which reads a header only for the few entries it wants), read in
// blocks of raw bytes: Read fills `out` with as many whole
// entries from record `first` on as fit and the file has, and returns how
// many. Entry i's fields are at i * 16 (see records.h). A file that cannot
// be opened leaves the pending file error and reads nothing.
class IndexPass {
 public:
  IndexPass();
  std::uint32_t Read(std::int32_t first, std::span<std::byte> out);
  // Header record k into CurrentHeader, read alone (the .PTR is opened once
  // for the pass, at the first header).
  void ReadHeader(std::int32_t k);

 private:
  platform::FileHandle File;
  platform::FileHandle Headers;
};
// False when the segment is not in the file (even after a fresh read).
bool ReadSegment(std::int32_t s);
std::uint32_t SegmentCount();
void ReadLastRead(std::int32_t u);
void WriteLastRead(std::int32_t u);
// The same, its failure returned (nothing pending) for the caller to hear
// of while the session goes on.
platform::DosError TryWriteLastRead(std::int32_t u);
std::uint32_t LastReadCount();
void CreateMessageBaseFiles();

void SelectConferenceFile(const std::string& basePath);
void ReadConference(std::int32_t n);
void WriteConference(std::int32_t n);
std::uint32_t ConferenceCount();
// Every record of the selected conference file, read in one open (the
// file is taken as it is at that moment). A file that cannot be read
// leaves the pending file error and no records.
std::vector<Conference> ReadAllConferences();
// Append CurrentConference as the conference file's next record, with new,
// empty message base files, holding the conference file's lock from the
// count to the last write, so that two sysops appending at once get two
// conferences. Message base files that exist already are never truncated:
// the append is refused ("file exists", `existing` names the file) and
// nothing is written. `number` is the new conference's number.
platform::DosError AppendConferenceRecord(std::int32_t& number, std::string& existing);

void SelectHostUserFile(const std::string& basePath);
void ReadHostUser(std::int32_t u);
void WriteHostUser(std::int32_t u);
// The session's own write-back of CurrentHostUser to record u: under the
// file's lock, only the fields the session changed since it read (or last
// wrote) the record go over the record as it is now, so that a sysop's
// changes on another node meanwhile are kept.
void WriteBackHostUser(std::int32_t u);
// The 0-based record of SFUSERS.PTR whose name equals `name` exactly, or -1.
std::int32_t FindHostUser(const std::string& name);
// The first record whose name equals `name` without regard to case, or -1.
std::int32_t FindHostUserIgnoringCase(const std::string& name);
// Whether any host user's name, as stored or as messages address him
// (ProperName), has this NameCrc.
bool HostUserWithNameCrc(std::uint32_t crc);

void SelectNodeFile(const std::string& basePath);
// 1 when the node record was read, -1 when the file cannot be opened.
int ReadNodeRecord();

// A text file opened read-only, deny none, as users' text files are read
// while other nodes may write them. Returns the DOS error (0 on success).
int OpenSharedText(const std::string& path, std::vector<std::string>& lines);

}  // namespace msgbase
