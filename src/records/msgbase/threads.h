// Conversations in a conference: which messages belong together.
//
// Two messages of one conference are in the same thread when either link
// joins them, directly or through others:
//   - a message's OriginalNumber names another message of the conference
//     (the thread fields the store writes, by the reply rule that gives a
//     thread's first reply its own number and later replies the answered
//     message's);
//   - their subjects are the same once any leading "Re:" (repeated, in any
//     letter case) is taken off, compared ignoring letter case and blanks.
// The earliest message is the thread's first. Messages written by the host,
// tossers and older doors, without thread fields, join by subject.
//
// The index is built from one pass over the .PTR, a block at a time, and
// holds a few numbers a header: the message number, the thread it is in,
// the next message of its thread the caller may read. Which messages the
// caller may read is decided while it is built (a rule handed in): one he
// may not read is in no list and no count, but still links the others.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace msgbase {

// What the index needs of a header, read straight from its bytes.
struct HeaderGlance {
  std::int32_t Number = 0;
  std::int32_t Original = 0;
  std::string_view To, From, Subject;
  bool Private = false, Deleted = false;
};

// One thread, by the records (0-based) of the messages the caller may read.
struct ThreadSummary {
  std::int32_t First = 0;   // its first message the caller may read
  std::int32_t Latest = 0;  // its last
  std::int32_t Count = 0;   // messages he may read
};

struct ThreadIndex {
  std::string BasePath;           // the conference's base (no extension); empty: not built
  std::uint64_t PtrSize = 0;      // the .PTR as it was when built
  std::int64_t PtrChanged = 0;
  std::vector<std::int32_t> Numbers;  // message number of each record
  std::vector<std::int32_t> Thread;   // each record's thread: its place in Threads (-1: none he may read)
  std::vector<std::int32_t> Next;     // next readable record of the same thread; -1 at its end or unreadable
  std::vector<bool> Readable;
  std::vector<ThreadSummary> Threads;  // with a message he may read, by their latest message, oldest first
};

// The subject a thread is known by: leading blanks and "Re:"s taken off.
std::string_view ThreadSubject(std::string_view subject);
// Whether two subjects join their messages.
bool SameThreadSubject(std::string_view a, std::string_view b);

// Build the index of the selected base (whatever it held is replaced).
// False when the .PTR cannot be read (the index is then empty, with the
// reason in `failure`).
bool BuildThreadIndex(ThreadIndex& index, bool (*mayRead)(const HeaderGlance&),
                      std::string& failure);
// Whether the index still tells the selected base as it is on disk (its
// .PTR neither grew nor was rewritten since).
bool ThreadIndexFresh(const ThreadIndex& index);

// The thread (its summary's place in Threads) of a record, -1 when the
// caller may not read the record.
std::int32_t ThreadOf(const ThreadIndex& index, std::int32_t record);
// The readable members of a record's thread, in order (the thread's list).
std::vector<std::int32_t> ThreadMembers(const ThreadIndex& index, std::int32_t record);
// A record's place among them (1-based) and their count; 0 and 0 when it
// is not readable.
void PlaceInThread(const ThreadIndex& index, std::int32_t record, std::int32_t& place, std::int32_t& count);
// The next or previous readable record of the same thread, -1 when none.
std::int32_t NextInThread(const ThreadIndex& index, std::int32_t record);
std::int32_t PreviousInThread(const ThreadIndex& index, std::int32_t record);

// The messages numbered above `lastRead` that the caller may read, thread
// after thread (Threads' order), each thread's in order: reading new
// messages by thread.
std::vector<std::int32_t> NewByThread(const ThreadIndex& index, std::int32_t lastRead);
// How far the last-read pointer may move from `lastRead` when the records
// in `read` were read: to the highest number below which every message
// the caller may read was read (messages he may not read are passed
// over). Never less than `lastRead`.
std::int32_t LastReadAfter(const ThreadIndex& index, std::int32_t lastRead, const std::vector<bool>& read);

}  // namespace msgbase
