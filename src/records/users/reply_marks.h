// The marks of the replies a caller's uploads stored, so that a reply
// packet sent again (after a hang-up, on two nodes at once, weeks later)
// stores nothing twice.
//
// One journal per caller, "<hash>.RPM" beside his other files of ours, of
// CR LF text lines, appended and flushed to disk one at a time:
//
//   P <mark> <conference> <headers>   a reply is about to be stored; the
//                                     conference had that many headers
//   S <mark>                          it is stored
//   D <mark>                          it was not (the store failed)
//
// A reply's intent is on the disk before its store begins and its mark
// right after, so whatever ends a session between the two leaves an intent
// that the next upload of the same reply settles by looking at the
// conference's headers written since. The journal is held under an fcntl
// lock for the whole of an upload: two nodes storing the same packet take
// turns, and the second finds every mark. A mark is a hash of what makes a
// reply that reply, with its place among identical ones in its packet.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dos_files.h"

namespace users {

struct ReplyIntent {
  std::int16_t Conference = 0;
  std::uint32_t HeadersBefore = 0;
};

struct ReplyMarks {
  platform::FileHandle File;  // open and locked while it is in use
  std::string Path;
  std::uint64_t Size = 0;     // bytes in the file
  std::uint64_t Lines = 0;    // lines in the file
  std::unordered_map<std::uint64_t, std::uint64_t> Stored;       // mark -> when (line number)
  std::unordered_map<std::uint64_t, ReplyIntent> Pending;        // intents not settled
};

std::string ReplyMarksPath(const std::string& name);

// Open the caller's journal (created when missing) and take its lock. While
// another node holds it, `wait(waitedMs)` is asked whether to go on waiting
// (it may tell the caller, and must pause); false gives up with "access
// denied". `legacy` marks (from the settings file of before) are taken into
// a journal that is new.
platform::DosError OpenReplyMarks(const std::string& name, ReplyMarks& marks,
                                  const std::function<bool(int waitedMs)>& wait,
                                  const std::vector<std::uint64_t>& legacy = {});
// The journal as text lines say it (also for the tests and the fuzzer).
void ParseReplyMarks(std::string_view bytes, ReplyMarks& marks);

// Each of these appends its line and has it on the disk before returning.
platform::DosError NoteReplyIntent(ReplyMarks& marks, std::uint64_t mark, std::int16_t conference,
                                   std::uint32_t headersBefore);
platform::DosError NoteReplyStored(ReplyMarks& marks, std::uint64_t mark);
platform::DosError NoteReplyNotStored(ReplyMarks& marks, std::uint64_t mark);

// Keep the newest `keep` marks (and every unsettled intent): the journal is
// written anew through a temporary file and a rename, under its lock. Done
// only when it has grown past twice that.
platform::DosError TrimReplyMarks(ReplyMarks& marks, std::size_t keep);

// Release the lock and close.
void CloseReplyMarks(ReplyMarks& marks);

namespace testhooks {
// Called after each line is on the disk, with its kind ('P', 'S', 'D'); a
// test may end the process there, as a kill would.
inline void (*AfterReplyMarkWrite)(char kind) = nullptr;
}  // namespace testhooks

}  // namespace users
