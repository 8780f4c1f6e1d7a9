// The search index over SQLite FTS5.
#include "msgbase/search_index.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <span>

#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/message_base.h"
#include "msgbase/records.h"
#include "platform/console_tty.h"
#include "platform/dos_files.h"
#include "platform/sqlite_database.h"
#include "util/byte_codec.h"
#include "util/search_query.h"
#include "util/text.h"

namespace msgbase {

std::function<void()> AfterIndexCommit;
std::function<void()> AfterIndexedMessage;

namespace {

using platform::SqlDatabase;
using platform::SqlStatement;
using platform::SqlStatus;

constexpr int SchemaVersion = 1;
constexpr std::uint32_t BlockRecords = 256;      // headers a stored check covers
constexpr std::uint32_t HeadersPerRead = 1024;   // headers read at once
constexpr std::size_t TextWindowSegments = 2048;  // .DAT read at once: 256 KB
// A search waits this long for another node's update; the sysop's refresh
// waits longer.
constexpr int SearchBusyMs = 1500, RefreshBusyMs = 30000;
// A stamp taken this close to the file's last change may miss a write made
// in the same tick of the file system's clock: its file is compared again.
constexpr std::int64_t RacyMarginNs = 2'000'000'000;
// Messages a transaction indexes: a search's catching up lets other nodes
// in often; the sysop's refresh goes in larger steps.
constexpr std::uint32_t SearchChunk = 400, RefreshChunk = 12500;
// How long a search spends catching up an index that is far behind before
// it answers without it.
constexpr long long BehindBudgetMs = 1000;

constexpr std::size_t HeaderSize = MessageHeader::Size;
constexpr std::size_t SegmentSize = TextSegment::Size;

std::string_view Field(const std::byte* header, std::size_t at, std::size_t capacity) {
  auto length = std::min<std::size_t>(static_cast<std::uint8_t>(header[at]), capacity);
  return {reinterpret_cast<const char*>(header + at + 1), length};
}

util::ConstBytes HeaderBytes(const std::byte* header) { return util::ConstBytes(header, HeaderSize); }

// What the index holds of a header, hashed: a header whose hash is the same
// needs nothing indexed again (flags and pointers of other kinds change
// often and do not matter here).
std::uint64_t Fingerprint(const std::byte* header) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  auto mix = [&hash](std::string_view bytes) {
    for (char c : bytes) {
      hash ^= static_cast<unsigned char>(c);
      hash *= 0x100000001b3ull;
    }
    hash ^= bytes.size();
    hash *= 0x100000001b3ull;
  };
  mix(Field(header, HeaderAt::From, 30));
  mix(Field(header, HeaderAt::To, 30));
  mix(Field(header, HeaderAt::Subject, 40));
  mix(Field(header, HeaderAt::DateTime, 17));
  const char* numbers = reinterpret_cast<const char*>(header);
  mix(std::string_view(numbers + HeaderAt::MessageNumber, 4));
  mix(std::string_view(numbers + HeaderAt::StartSeg, 4));  // StartSeg and NumSegs
  return hash;
}

std::uint64_t BlockHash(const std::vector<std::uint64_t>& prints, std::uint32_t first, std::uint32_t last) {
  std::uint64_t hash = 0x84222325cbf29ce4ull ^ (last - first);
  for (std::uint32_t k = first; k <= last && k <= prints.size(); ++k) {
    hash = (hash ^ prints[k - 1]) * 0x9e3779b97f4a7c15ull;
    hash ^= hash >> 31;
  }
  return hash;
}

// "MM-DD-YY hh:mm:ss" as a number that sorts by time (years 80-99 are the
// 1900s, the rest the 2000s); 0 for a date that is not one.
std::int64_t WrittenKey(std::string_view date) {
  if (date.size() < 8) return 0;
  auto two = [&date](std::size_t at) -> int {
    if (at + 2 > date.size() || date[at] < '0' || date[at] > '9' || date[at + 1] < '0' || date[at + 1] > '9') return -1;
    return (date[at] - '0') * 10 + (date[at + 1] - '0');
  };
  int month = two(0), day = two(3), year = two(6), hour = two(9), minute = two(12), second = two(15);
  if (month < 0 || day < 0 || year < 0) return 0;
  std::int64_t key = (year >= 80 ? 1900 + year : 2000 + year);
  for (int part : {month, day, std::max(hour, 0), std::max(minute, 0), std::max(second, 0)}) key = key * 100 + part;
  return key;
}

struct ConferenceState {
  bool Known = false;
  std::string Base;
  std::uint32_t Records = 0;  // records 1..Records are indexed
  platform::FileIdentity Stamp;  // the .PTR when all of it was indexed (Size 0 and no inode: not whole)
  std::int64_t Checked = 0;
  std::vector<std::uint64_t> Blocks;
};

std::string BlocksBlob(const std::vector<std::uint64_t>& blocks) {
  std::string bytes(blocks.size() * 8, '\0');
  auto out = util::Bytes(reinterpret_cast<std::byte*>(bytes.data()), bytes.size());
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    util::WriteU32Le(out, b * 8, static_cast<std::uint32_t>(blocks[b]));
    util::WriteU32Le(out, b * 8 + 4, static_cast<std::uint32_t>(blocks[b] >> 32));
  }
  return bytes;
}

std::vector<std::uint64_t> BlocksOf(std::string_view bytes) {
  std::vector<std::uint64_t> blocks(bytes.size() / 8);
  auto in = util::ConstBytes(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size());
  for (std::size_t b = 0; b < blocks.size(); ++b)
    blocks[b] = util::ReadU32Le(in, b * 8) | (static_cast<std::uint64_t>(util::ReadU32Le(in, b * 8 + 4)) << 32);
  return blocks;
}

bool Failed(SqlStatus status) { return status != SqlStatus::Ok && status != SqlStatus::Row && status != SqlStatus::Done; }

// An open index and its prepared statements.
struct Index {
  SqlDatabase Db;
  std::string Path;
  SqlStatement Insert, InsertWords, DeleteRange, LoadState, SaveState, AddStale, CountRange, AddCounts;
  std::string Failure;
  SqlStatus Status = SqlStatus::Ok;

  bool Fail(SqlStatus status, const std::string& what) {
    Status = status;
    Failure = what + ": " + (Db.Handle != nullptr ? platform::SqlErrorText(Db) : std::string("no database"));
    return false;
  }
  bool Run(std::string_view sql) {
    std::string failure;
    SqlStatus status = platform::SqlExecute(Db, sql, failure);
    if (Failed(status)) {
      Status = status;
      Failure = failure;
      return false;
    }
    return true;
  }
  bool Prepare(SqlStatement& statement, std::string_view sql) {
    std::string failure;
    SqlStatus status = platform::SqlPrepare(Db, sql, statement, failure);
    if (Failed(status)) {
      Status = status;
      Failure = failure;
      return false;
    }
    return true;
  }
};

constexpr const char* Schema =
    "CREATE TABLE IF NOT EXISTS conferences(number INTEGER PRIMARY KEY, base TEXT NOT NULL,"
    " records INTEGER NOT NULL, size INTEGER NOT NULL, modified INTEGER NOT NULL, changed INTEGER NOT NULL,"
    " inode INTEGER NOT NULL, device INTEGER NOT NULL, checked INTEGER NOT NULL, blocks BLOB NOT NULL);"
    "CREATE TABLE IF NOT EXISTS messages(id INTEGER PRIMARY KEY AUTOINCREMENT, conference INTEGER NOT NULL,"
    " record INTEGER NOT NULL, number INTEGER NOT NULL, written INTEGER NOT NULL, length INTEGER NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS messages_place ON messages(conference, record);"
    // Each message's words without their places (util::IndexTerms): a
    // third of the size of its text, and quick to build; a phrase is
    // checked against the message itself.
    "CREATE VIRTUAL TABLE IF NOT EXISTS words USING fts5(terms, content='', tokenize='ascii', detail=none);"
    "INSERT INTO words(words, rank) VALUES('hashsize', 33554432);"
    "CREATE TABLE IF NOT EXISTS facts(name TEXT PRIMARY KEY, value INTEGER NOT NULL);"
    "INSERT OR IGNORE INTO facts VALUES('stale', 0);"
    // The messages indexed and their words, for ranking (a message's words
    // against the average).
    "INSERT OR IGNORE INTO facts VALUES('messages', 0);"
    "INSERT OR IGNORE INTO facts VALUES('words', 0);";

bool OpenIndex(Index& index, int busyMs, const StopAsking& stop) {
  index.Path = SearchIndexPath();
  if (index.Path.empty()) {
    index.Status = SqlStatus::CannotOpen;
    index.Failure = "the search index is turned off (search.index)";
    return false;
  }
  std::string failure;
  SqlStatus status = platform::SqlOpen(index.Path, true, busyMs, stop, index.Db, failure);
  if (Failed(status)) {
    index.Status = status;
    index.Failure = failure;
    return false;
  }
  // Many nodes read while one writes; a commit is made safe by the
  // write-ahead log, and a crash loses at most the last transactions.
  SqlStatement version;
  if (!index.Prepare(version, "PRAGMA user_version")) return false;
  status = platform::SqlStep(version);
  if (Failed(status)) return index.Fail(status, "cannot read " + index.Path);
  std::int64_t found = platform::SqlColumnInt(version, 0);
  platform::SqlFinish(version);
  if (found > SchemaVersion) {
    index.Status = SqlStatus::Failed;
    index.Failure = index.Path + " was made by a later version of VOREK";
    return false;
  }
  if (found < SchemaVersion) {
    if (!index.Run("PRAGMA journal_mode=WAL")) return false;
    if (!index.Run("BEGIN IMMEDIATE")) return false;
    if (!index.Run(Schema) || !index.Run("PRAGMA user_version=" + std::to_string(SchemaVersion)) ||
        !index.Run("COMMIT")) {
      std::string ignored;
      platform::SqlExecute(index.Db, "ROLLBACK", ignored);
      return false;
    }
  }
  return index.Run("PRAGMA synchronous=NORMAL; PRAGMA cache_size=-8192");
}

bool PrepareWriting(Index& index) {
  if (index.Insert.Handle != nullptr) return true;
  return index.Prepare(index.Insert,
                       "INSERT OR REPLACE INTO messages(conference, record, number, written, length)"
                       " VALUES(?1, ?2, ?3, ?4, ?5)") &&
         index.Prepare(index.CountRange,
                       "SELECT count(*), coalesce(sum(length), 0) FROM messages"
                       " WHERE conference = ?1 AND record BETWEEN ?2 AND ?3") &&
         index.Prepare(index.AddCounts,
                       "UPDATE facts SET value = value + CASE name WHEN 'messages' THEN ?1 ELSE ?2 END"
                       " WHERE name IN ('messages', 'words')") &&
         index.Prepare(index.InsertWords, "INSERT INTO words(rowid, terms) VALUES(?1, ?2)") &&
         index.Prepare(index.DeleteRange, "DELETE FROM messages WHERE conference = ?1 AND record BETWEEN ?2 AND ?3") &&
         index.Prepare(index.SaveState,
                       "INSERT OR REPLACE INTO conferences(number, base, records, size, modified, changed, inode,"
                       " device, checked, blocks) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)") &&
         index.Prepare(index.AddStale, "UPDATE facts SET value = value + ?1 WHERE name = 'stale'");
}

bool ReadState(Index& index, std::int16_t conference, ConferenceState& state) {
  if (index.LoadState.Handle == nullptr &&
      !index.Prepare(index.LoadState,
                     "SELECT base, records, size, modified, changed, inode, device, checked, blocks"
                     " FROM conferences WHERE number = ?1"))
    return false;
  state = ConferenceState{};
  platform::SqlReset(index.LoadState);
  platform::SqlBindInt(index.LoadState, 1, conference);
  SqlStatus status = platform::SqlStep(index.LoadState);
  if (status == SqlStatus::Row) {
    auto& s = index.LoadState;
    state.Known = true;
    state.Base = std::string(platform::SqlColumnText(s, 0));
    state.Records = static_cast<std::uint32_t>(platform::SqlColumnInt(s, 1));
    state.Stamp.Size = static_cast<std::uint64_t>(platform::SqlColumnInt(s, 2));
    state.Stamp.Modified = platform::SqlColumnInt(s, 3);
    state.Stamp.Changed = platform::SqlColumnInt(s, 4);
    state.Stamp.Inode = static_cast<std::uint64_t>(platform::SqlColumnInt(s, 5));
    state.Stamp.Device = static_cast<std::uint64_t>(platform::SqlColumnInt(s, 6));
    state.Checked = platform::SqlColumnInt(s, 7);
    state.Blocks = BlocksOf(platform::SqlColumnText(s, 8));
    status = SqlStatus::Done;
  }
  platform::SqlReset(index.LoadState);
  if (status != SqlStatus::Done) return index.Fail(status, "cannot read " + index.Path);
  return true;
}

bool WriteState(Index& index, std::int16_t conference, const ConferenceState& state) {
  auto& s = index.SaveState;
  platform::SqlReset(s);
  platform::SqlBindInt(s, 1, conference);
  platform::SqlBindText(s, 2, state.Base);
  platform::SqlBindInt(s, 3, state.Records);
  platform::SqlBindInt(s, 4, static_cast<std::int64_t>(state.Stamp.Size));
  platform::SqlBindInt(s, 5, state.Stamp.Modified);
  platform::SqlBindInt(s, 6, state.Stamp.Changed);
  platform::SqlBindInt(s, 7, static_cast<std::int64_t>(state.Stamp.Inode));
  platform::SqlBindInt(s, 8, static_cast<std::int64_t>(state.Stamp.Device));
  platform::SqlBindInt(s, 9, state.Checked);
  platform::SqlBindBlob(s, 10, BlocksBlob(state.Blocks));
  SqlStatus status = platform::SqlStep(s);
  platform::SqlReset(s);
  if (status != SqlStatus::Done) return index.Fail(status, "cannot write " + index.Path);
  return true;
}

// Whether a conference's stored state still tells its .PTR as it is.
bool Fresh(const ConferenceState& state, const std::string& base, const platform::FileIdentity& ptr) {
  if (!state.Known || state.Base != base || !(state.Stamp == ptr) || state.Stamp.Inode == 0) return false;
  // A stamp taken within the margin of the file's change may not have seen
  // a write of the same tick.
  return state.Stamp.Changed < state.Checked - RacyMarginNs && state.Stamp.Modified < state.Checked - RacyMarginNs;
}

// A conference's files read for indexing: headers a block at a time, text
// through a window of the .DAT.
struct BaseReader {
  platform::FileHandle Ptr, Dat;
  bool DatOpen = false;
  std::vector<std::byte> Headers;
  std::uint32_t HeadersFirst = 0, HeadersCount = 0;  // record numbers (from 1) held
  std::vector<std::byte> Text;
  std::uint64_t TextFirst = 0, TextCount = 0;  // segments held
  std::uint64_t Segments = 0;                   // in the .DAT when opened
  std::string Joined;
  platform::DosError Error = platform::DosOk;

  const std::byte* Header(std::uint32_t k) {
    if (k < HeadersFirst || k >= HeadersFirst + HeadersCount) {
      Headers.resize(static_cast<std::size_t>(HeadersPerRead) * HeaderSize);
      std::size_t got = 0;
      platform::DosError error =
          platform::ReadSomeAt(Ptr, static_cast<std::uint64_t>(k - 1) * HeaderSize, std::span(Headers), got);
      if (error != platform::DosOk) Error = error;
      HeadersFirst = k;
      HeadersCount = static_cast<std::uint32_t>(got / HeaderSize);
      if (HeadersCount == 0) return nullptr;
    }
    return Headers.data() + static_cast<std::size_t>(k - HeadersFirst) * HeaderSize;
  }

  // The text of segments [first, first + count), each segment's used bytes
  // joined; false when the .DAT does not hold them all (yet).
  bool MessageText(std::uint64_t first, std::uint64_t count, std::string& out) {
    out.clear();
    if (first + count > Segments || !DatOpen) return count == 0;
    for (std::uint64_t s = first; s < first + count; ++s) {
      if (s < TextFirst || s >= TextFirst + TextCount) {
        Text.resize(TextWindowSegments * SegmentSize);
        std::size_t got = 0;
        platform::DosError error = platform::ReadSomeAt(Dat, s * SegmentSize, std::span(Text), got);
        if (error != platform::DosOk) Error = error;
        TextFirst = s;
        TextCount = got / SegmentSize;
        if (TextCount == 0) return false;
      }
      const std::byte* segment = Text.data() + static_cast<std::size_t>(s - TextFirst) * SegmentSize;
      std::size_t used = std::min<std::size_t>(static_cast<std::uint8_t>(segment[0]), SegmentSize - 1);
      out.append(reinterpret_cast<const char*>(segment + 1), used);
    }
    return true;
  }
};

struct Work {
  std::uint32_t Chunk = SearchChunk;
  long long Deadline = 0;  // MonotonicMilliseconds; 0: none
  const StopAsking* Stop = nullptr;
  std::function<void(std::uint32_t done, std::uint32_t total)> Progress;
  std::uint64_t Messages = 0, TextBytes = 0;
  std::int64_t ChunkMessages = 0, ChunkWords = 0;  // this transaction's, for the counts
  bool OutOfTime = false;
  bool Stopped = false;
};

bool Index1(Index& index, BaseReader& reader, std::int16_t conference, std::uint32_t k, Work& work,
            std::string& folded) {
  const std::byte* header = reader.Header(k);
  if (header == nullptr) return true;  // shorter than it was: the next look sees it
  util::ConstBytes bytes = HeaderBytes(header);
  reader.MessageText(util::ReadU16Le(bytes, HeaderAt::StartSeg), util::ReadU16Le(bytes, HeaderAt::NumSegs),
                     reader.Joined);
  folded = util::IndexTerms(Field(header, HeaderAt::From, 30), Field(header, HeaderAt::To, 30),
                            Field(header, HeaderAt::Subject, 40), reader.Joined);
  const auto length = static_cast<std::int64_t>(std::count(folded.begin(), folded.end(), ' '));
  auto& insert = index.Insert;
  platform::SqlReset(insert);
  platform::SqlBindInt(insert, 1, conference);
  platform::SqlBindInt(insert, 2, k);
  platform::SqlBindInt(insert, 3, util::ReadS32Le(bytes, HeaderAt::MessageNumber));
  platform::SqlBindInt(insert, 4, WrittenKey(Field(header, HeaderAt::DateTime, 17)));
  platform::SqlBindInt(insert, 5, length);
  SqlStatus status = platform::SqlStep(insert);
  platform::SqlReset(insert);
  if (status != SqlStatus::Done) return index.Fail(status, "cannot write " + index.Path);
  const std::int64_t id = platform::SqlLastRowId(index.Db);
  auto& words = index.InsertWords;
  platform::SqlReset(words);
  platform::SqlBindInt(words, 1, id);
  platform::SqlBindText(words, 2, folded);
  status = platform::SqlStep(words);
  platform::SqlReset(words);
  if (status != SqlStatus::Done) return index.Fail(status, "cannot write " + index.Path);
  ++work.Messages;
  work.TextBytes += reader.Joined.size();
  ++work.ChunkMessages;
  work.ChunkWords += length;
  if (AfterIndexedMessage) AfterIndexedMessage();
  return true;
}

bool AddCounts(Index& index, std::int64_t messages, std::int64_t words) {
  if (messages == 0 && words == 0) return true;
  auto& a = index.AddCounts;
  platform::SqlReset(a);
  platform::SqlBindInt(a, 1, messages);
  platform::SqlBindInt(a, 2, words);
  SqlStatus status = platform::SqlStep(a);
  platform::SqlReset(a);
  if (status != SqlStatus::Done) return index.Fail(status, "cannot write " + index.Path);
  return true;
}

// A statement's parameters 1-3: a conference and a range of its records.
template <typename Statement>
void BindRecordRange(Statement& statement, std::int16_t conference, std::uint32_t first, std::uint32_t last) {
  platform::SqlReset(statement);
  platform::SqlBindInt(statement, 1, conference);
  platform::SqlBindInt(statement, 2, first);
  platform::SqlBindInt(statement, 3, last);
}

bool DeleteRecords(Index& index, std::int16_t conference, std::uint32_t first, std::uint32_t last) {
  auto& c = index.CountRange;
  BindRecordRange(c, conference, first, last);
  SqlStatus counted = platform::SqlStep(c);
  const std::int64_t messages = counted == SqlStatus::Row ? platform::SqlColumnInt(c, 0) : 0;
  const std::int64_t words = counted == SqlStatus::Row ? platform::SqlColumnInt(c, 1) : 0;
  platform::SqlReset(c);
  if (counted != SqlStatus::Row) return index.Fail(counted, "cannot read " + index.Path);
  if (!AddCounts(index, -messages, -words)) return false;
  auto& d = index.DeleteRange;
  BindRecordRange(d, conference, first, last);
  SqlStatus status = platform::SqlStep(d);
  platform::SqlReset(d);
  if (status != SqlStatus::Done) return index.Fail(status, "cannot write " + index.Path);
  // Their words stay behind, found no more: counted, for the refresh.
  const std::int64_t gone = platform::SqlChanges(index.Db);
  if (gone == 0) return true;
  auto& a = index.AddStale;
  platform::SqlReset(a);
  platform::SqlBindInt(a, 1, gone);
  status = platform::SqlStep(a);
  platform::SqlReset(a);
  if (status != SqlStatus::Done) return index.Fail(status, "cannot write " + index.Path);
  return true;
}

void Rollback(Index& index) {
  std::string ignored;
  platform::SqlExecute(index.Db, "ROLLBACK", ignored);
}

bool Begin(Index& index) { return index.Run("BEGIN IMMEDIATE"); }

bool Commit(Index& index) {
  if (!index.Run("COMMIT")) {
    Rollback(index);
    return false;
  }
  if (AfterIndexCommit) AfterIndexCommit();
  return true;
}

// The records a block covers of those indexed.
std::uint32_t BlockFirst(std::size_t b) { return static_cast<std::uint32_t>(b * BlockRecords + 1); }
std::uint32_t BlockLast(std::size_t b, std::uint32_t records) {
  return std::min(static_cast<std::uint32_t>((b + 1) * BlockRecords), records);
}

// One conference brought up to date, a transaction at a time. False with
// the index's failure set when the index could not be written.
bool RefreshConference(Index& index, std::int16_t conference, Work& work) {
  const std::string base = ConferenceBasePath(conference);
  BaseReader reader;
  platform::FileIdentity ptr, dat;
  std::vector<std::uint64_t> prints;
  // The stamps first: a write after them makes the next look compare again.
  if (platform::IdentifyFile(base + ".PTR", ptr) == platform::DosOk &&
      platform::OpenForReading(base + ".PTR", reader.Ptr) == platform::DosOk) {
    if (platform::IdentifyFile(base + ".DAT", dat) == platform::DosOk &&
        platform::OpenForReading(base + ".DAT", reader.Dat) == platform::DosOk) {
      reader.DatOpen = true;
      reader.Segments = dat.Size / SegmentSize;
    }
    const auto count = static_cast<std::uint32_t>(ptr.Size / HeaderSize);
    prints.reserve(count);
    for (std::uint32_t k = 1; k <= count; ++k) {
      const std::byte* header = reader.Header(k);
      if (header == nullptr) break;
      prints.push_back(Fingerprint(header));
    }
  } else {
    const std::int64_t taken = ptr.TakenAt;
    ptr = platform::FileIdentity{};  // no headers: nothing to find
    ptr.TakenAt = taken;
  }
  const auto count = static_cast<std::uint32_t>(prints.size());
  std::string folded;
  for (;;) {
    if (!Begin(index)) return false;
    ConferenceState state;
    if (!ReadState(index, conference, state)) return Rollback(index), false;
    if (state.Known && state.Base != base) {
      // The conference's files are elsewhere now: what was indexed of it
      // is another base's.
      if (!DeleteRecords(index, conference, 1, 0x7FFFFFFF)) return Rollback(index), false;
      state = ConferenceState{};
    }
    state.Base = base;
    // Messages beyond the end of a shortened .PTR are gone.
    if (state.Records > count) {
      if (!DeleteRecords(index, conference, count + 1, 0x7FFFFFFF)) return Rollback(index), false;
      state.Records = count;
    }
    state.Blocks.resize((state.Records + BlockRecords - 1) / BlockRecords);
    std::uint32_t done = 0;
    bool whole = true;
    // Blocks whose headers are not what was indexed: indexed again.
    for (std::size_t b = 0; b < state.Blocks.size(); ++b) {
      const std::uint32_t first = BlockFirst(b), last = BlockLast(b, state.Records);
      const std::uint64_t hash = BlockHash(prints, first, last);
      if (hash == state.Blocks[b]) continue;
      if (done >= work.Chunk) {
        whole = false;
        break;
      }
      if (!DeleteRecords(index, conference, first, last)) return Rollback(index), false;
      for (std::uint32_t k = first; k <= last; ++k)
        if (!Index1(index, reader, conference, k, work, folded)) return Rollback(index), false;
      state.Blocks[b] = hash;
      done += last - first + 1;
    }
    // Then the messages appended since, each once its text is all there.
    bool waiting = false;
    const std::uint32_t before = state.Records;
    while (whole && state.Records < count && done < work.Chunk) {
      const std::uint32_t k = state.Records + 1;
      const std::byte* header = reader.Header(k);
      if (header == nullptr) break;
      util::ConstBytes bytes = HeaderBytes(header);
      if (std::uint64_t{util::ReadU16Le(bytes, HeaderAt::StartSeg)} + util::ReadU16Le(bytes, HeaderAt::NumSegs) >
          reader.Segments) {
        waiting = true;  // its text is being written: the next look takes it
        break;
      }
      if (!Index1(index, reader, conference, k, work, folded)) return Rollback(index), false;
      state.Records = k;
      ++done;
    }
    if (state.Records != before) {
      state.Blocks.resize((state.Records + BlockRecords - 1) / BlockRecords);
      for (std::size_t b = before / BlockRecords; b < state.Blocks.size(); ++b)
        state.Blocks[b] = BlockHash(prints, BlockFirst(b), BlockLast(b, state.Records));
    }
    const bool complete = whole && !waiting && state.Records == count;
    if (complete) {
      state.Stamp = ptr;
    } else {
      state.Stamp = platform::FileIdentity{};
    }
    state.Checked = ptr.TakenAt;
    if (!AddCounts(index, work.ChunkMessages, work.ChunkWords)) return Rollback(index), false;
    work.ChunkMessages = work.ChunkWords = 0;
    if (!WriteState(index, conference, state)) return Rollback(index), false;
    if (!Commit(index)) return false;
    if (reader.Error != platform::DosOk) {
      index.Status = SqlStatus::Failed;
      index.Failure = platform::FailureText(reader.Error, "cannot read " + base);
      return false;
    }
    if (work.Progress) work.Progress(state.Records, count);
    if (complete || waiting) return true;
    if (work.Stop != nullptr && *work.Stop && (*work.Stop)()) {
      work.Stopped = true;
      return true;
    }
    if (work.Deadline != 0 && platform::MonotonicMilliseconds() >= work.Deadline) {
      work.OutOfTime = true;
      return true;
    }
  }
}

std::string Why(const Index& index) {
  return std::string("the search index ") + (index.Path.empty() ? "" : index.Path + " ") + "cannot be used (" +
         platform::SqlStatusText(index.Status) + "): " + index.Failure;
}

// What a search found, in order: best first by the rank of the words it
// has (each word's rarity, its field's weight, the message's length
// against the average: BM25 with every word counted once, which is what an
// index without words' places can tell), newest first among equals; with
// no words to rank by, newest first.
constexpr std::size_t MostRankTerms = 16;

struct Candidate {
  std::int64_t Id = 0, Written = 0, Length = 0;
  IndexedHit Hit;
  double Score = 0;
};

bool Rank(Index& index, const std::vector<std::int16_t>& conferences, const std::string& match,
          const std::vector<util::RankTerm>& terms, std::vector<IndexedHit>& hits) {
  std::vector<bool> wanted(65536, false);
  for (std::int16_t conference : conferences) wanted[static_cast<std::uint16_t>(conference)] = true;
  std::vector<Candidate> found;
  {
    SqlStatement query;
    if (!index.Prepare(query,
                       "SELECT m.id, m.conference, m.record, m.number, m.written, m.length FROM words"
                       " JOIN messages m ON m.id = words.rowid WHERE words MATCH ?1 ORDER BY m.id"))
      return false;
    platform::SqlBindText(query, 1, match);
    SqlStatus status;
    while ((status = platform::SqlStep(query)) == SqlStatus::Row) {
      Candidate c;
      c.Hit.Conference = static_cast<std::int16_t>(platform::SqlColumnInt(query, 1));
      if (!wanted[static_cast<std::uint16_t>(c.Hit.Conference)]) continue;
      c.Id = platform::SqlColumnInt(query, 0);
      c.Hit.Record = static_cast<std::int32_t>(platform::SqlColumnInt(query, 2));
      c.Hit.Number = static_cast<std::int32_t>(platform::SqlColumnInt(query, 3));
      c.Written = platform::SqlColumnInt(query, 4);
      c.Length = platform::SqlColumnInt(query, 5);
      found.push_back(c);
    }
    if (status != SqlStatus::Done) return index.Fail(status, "cannot search " + index.Path);
  }
  if (!terms.empty() && !found.empty()) {
    double messages = 1, words = 1;
    {
      SqlStatement facts;
      if (!index.Prepare(facts, "SELECT (SELECT value FROM facts WHERE name = 'messages'),"
                                " (SELECT value FROM facts WHERE name = 'words')"))
        return false;
      if (platform::SqlStep(facts) == SqlStatus::Row) {
        messages = std::max<double>(1, static_cast<double>(platform::SqlColumnInt(facts, 0)));
        words = std::max<double>(1, static_cast<double>(platform::SqlColumnInt(facts, 1)));
      }
    }
    const double average = words / messages, k1 = 1.2, b = 0.75;
    auto norm = [&](const Candidate& c) {
      return (k1 + 1) / (1 + k1 * (1 - b + b * static_cast<double>(c.Length) / average));
    };
    // Words every message found has rank by the messages' lengths alone
    // (their rarity is the same for all); the others by which messages
    // have them, and how rare they are.
    bool mixed = false;
    for (std::size_t t = 0; t < terms.size() && t < MostRankTerms; ++t) mixed = mixed || !terms[t].Everywhere;
    SqlStatement exact, prefix, present;
    if (mixed) {
      if (!index.Run("CREATE VIRTUAL TABLE IF NOT EXISTS temp.vocabulary USING fts5vocab(main, words, row)") ||
          !index.Prepare(exact, "SELECT doc FROM temp.vocabulary WHERE term = ?1") ||
          !index.Prepare(prefix, "SELECT coalesce(sum(doc), 0) FROM temp.vocabulary WHERE term >= ?1 AND term < ?2") ||
          !index.Prepare(present, "SELECT rowid FROM words WHERE words MATCH ?1 ORDER BY rowid"))
        return false;
    }
    for (std::size_t t = 0; t < terms.size() && t < MostRankTerms; ++t) {
      const util::RankTerm& term = terms[t];
      double rarity = 1;
      if (mixed) {
        // How many messages have it: the rarer, the more it tells.
        SqlStatement& count = term.Prefix ? prefix : exact;
        platform::SqlReset(count);
        platform::SqlBindText(count, 1, term.Term);
        if (term.Prefix) platform::SqlBindText(count, 2, term.Term + "\xFF");
        double have =
            platform::SqlStep(count) == SqlStatus::Row ? static_cast<double>(platform::SqlColumnInt(count, 0)) : 0;
        platform::SqlReset(count);
        have = std::min(have, messages);
        rarity = std::log((messages - have + 0.5) / (have + 0.5) + 1.0);
      }
      if (term.Everywhere) {
        for (Candidate& c : found) c.Score += term.Weight * rarity * norm(c);
        continue;
      }
      // Which of those found have it.
      platform::SqlReset(present);
      platform::SqlBindText(present, 1, "(" + match + ") AND \"" + term.Term + "\"" + (term.Prefix ? " *" : ""));
      std::size_t at = 0;
      SqlStatus status;
      while ((status = platform::SqlStep(present)) == SqlStatus::Row) {
        const std::int64_t id = platform::SqlColumnInt(present, 0);
        while (at < found.size() && found[at].Id < id) ++at;
        if (at == found.size()) break;
        if (found[at].Id == id) found[at].Score += term.Weight * rarity * norm(found[at]);
      }
      platform::SqlReset(present);
      if (status != SqlStatus::Row && status != SqlStatus::Done) return index.Fail(status, "cannot search " + index.Path);
    }
  }
  std::sort(found.begin(), found.end(), [](const Candidate& x, const Candidate& y) {
    if (x.Score != y.Score) return x.Score > y.Score;
    if (x.Written != y.Written) return x.Written > y.Written;
    return x.Id > y.Id;
  });
  hits.clear();
  hits.reserve(found.size());
  for (const Candidate& c : found) hits.push_back(c.Hit);
  return true;
}

}  // namespace

std::string SearchIndexPath() {
  const std::string& set = config::Settings.SearchIndex;
  const std::string upper = util::UpperCase(set);
  if (upper == "OFF" || upper == "NONE") return {};
  if (!set.empty()) return set;
  std::string path = config::Settings.CommonDirectory;
  util::AddBackslash(path);
  return path + "ZOTSRCH.FTS";
}

IndexAnswer AnswerFromIndex(const std::vector<std::int16_t>& conferences, const std::string& match,
                            const std::vector<util::RankTerm>& terms, HitOrder order, std::uint32_t catchUpLimit,
                            const StopAsking& stop) {
  IndexAnswer answer;
  Index index;
  if (!OpenIndex(index, SearchBusyMs, stop)) {
    answer.Unusable = Why(index);
    return answer;
  }
  // Which conferences are not as they were indexed, and how far behind:
  // their states read in one transaction.
  std::vector<std::int16_t> stale;
  std::uint64_t behind = 0;
  if (!index.Run("BEGIN")) {
    answer.Unusable = Why(index);
    return answer;
  }
  for (std::int16_t conference : conferences) {
    ConferenceState state;
    if (!ReadState(index, conference, state)) {
      Rollback(index);
      answer.Unusable = Why(index);
      return answer;
    }
    const std::string base = ConferenceBasePath(conference);
    platform::FileIdentity ptr;
    if (platform::IdentifyFile(base + ".PTR", ptr) != platform::DosOk) ptr = platform::FileIdentity{};
    if (ptr.Size == 0 && state.Known && state.Records == 0) continue;  // empty then, empty now
    if (ptr.Size == 0 && !state.Known) continue;
    if (Fresh(state, base, ptr)) continue;
    stale.push_back(conference);
    const auto count = static_cast<std::uint32_t>(ptr.Size / HeaderSize);
    behind += state.Known && state.Base == base ? (count > state.Records ? count - state.Records : 0) : count;
  }
  Rollback(index);  // (nothing was written)
  if (!stale.empty()) {
    if (!PrepareWriting(index)) {
      answer.Unusable = Why(index);
      return answer;
    }
    Work work;
    work.Stop = &stop;
    answer.Behind = behind > catchUpLimit;
    // Far behind: some of it is done now (the index catches up over a few
    // searches), and this search is answered without it.
    if (answer.Behind) work.Deadline = platform::MonotonicMilliseconds() + BehindBudgetMs;
    for (std::int16_t conference : stale) {
      if (!RefreshConference(index, conference, work)) {
        answer.Unusable = Why(index);
        return answer;
      }
      if (work.Stopped) {
        answer.Unusable = "the search was stopped";
        return answer;
      }
      if (work.OutOfTime) break;
    }
    if (answer.Behind) {
      answer.Unusable = "the search index is " + util::IntText(static_cast<std::int32_t>(std::min<std::uint64_t>(behind, 0x7FFFFFFF))) +
                        " messages behind; `vorek INDEX` brings it up to date";
      return answer;
    }
  }
  if (!Rank(index, conferences, match, order == HitOrder::Best ? terms : std::vector<util::RankTerm>{}, answer.Hits)) {
    answer.Hits.clear();
    answer.Unusable = Why(index);
    return answer;
  }
  answer.Answered = true;
  return answer;
}

IndexBuildReport RefreshWholeIndex(bool rebuild, const std::function<void(const IndexProgress&)>& progress,
                                   const StopAsking& stop) {
  IndexBuildReport report;
  auto holder = std::make_unique<Index>();
  if (!OpenIndex(*holder, RefreshBusyMs, stop)) {
    // The sysop asked for it afresh: a file that is no database is
    // replaced (with the files SQLite keeps beside it).
    if (!(rebuild && holder->Status == SqlStatus::Damaged)) {
      report.Failure = Why(*holder);
      return report;
    }
    const std::string path = holder->Path;
    holder.reset();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) platform::DeleteFile(path + suffix);
    holder = std::make_unique<Index>();
    if (!OpenIndex(*holder, RefreshBusyMs, stop)) {
      report.Failure = Why(*holder);
      return report;
    }
  }
  Index& index = *holder;
  // Old words a third of the index: it is built afresh.
  SqlStatement count;
  std::int64_t staleWords = 0, live = 0;
  if (!index.Prepare(count, "SELECT (SELECT value FROM facts WHERE name = 'stale'), (SELECT count(*) FROM messages)")) {
    report.Failure = Why(index);
    return report;
  }
  if (platform::SqlStep(count) == SqlStatus::Row) {
    staleWords = platform::SqlColumnInt(count, 0);
    live = platform::SqlColumnInt(count, 1);
  }
  platform::SqlFinish(count);
  if (rebuild || staleWords * 2 > live) {
    report.Rebuilt = true;
    if (!Begin(index) ||
        !index.Run("DELETE FROM messages; DELETE FROM conferences; INSERT INTO words(words) VALUES('delete-all');"
                   " UPDATE facts SET value = 0") ||
        !Commit(index)) {
      Rollback(index);
      report.Failure = Why(index);
      return report;
    }
  }
  if (!PrepareWriting(index)) {
    report.Failure = Why(index);
    return report;
  }
  SelectConferenceFile(host::Drop.BbsPath + "SFMCONF");
  const auto conferences = static_cast<std::int32_t>(ConferenceCount());
  Work work;
  work.Chunk = RefreshChunk;
  work.Stop = &stop;
  for (std::int32_t c = 1; c <= conferences; ++c) {
    IndexProgress said;
    said.Conference = c;
    said.Conferences = conferences;
    work.Progress = [&](std::uint32_t done, std::uint32_t total) {
      said.Done = done;
      said.Total = total;
      said.TextBytes = work.TextBytes;
      if (progress) progress(said);
    };
    if (!RefreshConference(index, static_cast<std::int16_t>(c), work)) {
      report.Failure = Why(index);
      return report;
    }
    if (work.Stopped) {
      report.Failure = "stopped";
      return report;
    }
  }
  // Words of messages indexed again are merged away in the background of
  // later writes; now is a good moment to tidy the index's segments.
  index.Run("INSERT INTO words(words, rank) VALUES('merge', 500)");
  report.Ok = true;
  report.Messages = work.Messages;
  report.TextBytes = work.TextBytes;
  return report;
}

}  // namespace msgbase
