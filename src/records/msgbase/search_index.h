// The board's search index: one SQLite FTS5 database shared by every node
// (the file "search.index" names; by default ZOTSRCH.FTS in the common
// directory), holding what a search looks at of each message (conference,
// header record, number, date, and the words of From, To, Subject and text,
// util::IndexTerms) and nothing that decides who may see it:
// privacy and deletion are the reader's rule at the moment a hit is shown.
//
// Always fresh: before the index answers for some conferences, each is
// brought up to date from its files. A conference whose .PTR is as it was
// (size, times, file) is fresh; otherwise its headers are read and
// compared, 256 at a time, with what was indexed: changed blocks are
// indexed again, appended messages are added (once their text is all
// written), messages beyond a shortened .PTR are dropped. The work goes in
// transactions of a few hundred messages, each from the state the last one
// (on any node) left, so nodes updating at once share the work and a
// session killed in the middle leaves an index that the next one goes on
// from.
//
// Messages indexed again leave their old words in the FTS5 table (a
// contentless table cannot forget words without being told them again);
// they are found no more, since their message rows are gone, and the
// sysop's refresh builds the index afresh once they are a third of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "util/search_query.h"

namespace msgbase {

// The index's DOS path; empty when the sysop turned it off.
std::string SearchIndexPath();

struct IndexedHit {
  std::int16_t Conference = 0;
  std::int32_t Record = 0;  // header record, from 1
  std::int32_t Number = 0;  // the message number it had when indexed
};

enum class HitOrder { Best, Newest };

struct IndexAnswer {
  bool Answered = false;        // false: the index could not be used
  std::string Unusable;         // why not, for the sysop's log
  bool Behind = false;          // it could be used but was too far behind to catch up now
  std::vector<IndexedHit> Hits;  // best first (or newest first)
};

// What stops the work early: the caller gone, the program told to end.
using StopAsking = std::function<bool()>;

// Bring the index up to date for these conferences, then answer the FTS5
// match expression (util::Fts5MatchExpression) over them: every message it
// finds, which the caller checks when the expression is not exact, best
// first by `terms` (util::RankTerms), or newest first. A conference
// more than `catchUpLimit` messages behind is not caught up here (the
// answer is then Behind, and comes from no index).
IndexAnswer AnswerFromIndex(const std::vector<std::int16_t>& conferences, const std::string& match,
                            const std::vector<util::RankTerm>& terms, HitOrder order, std::uint32_t catchUpLimit,
                            const StopAsking& stop);

// The sysop's refresh of the whole board, every conference of the
// conference file: `rebuild` (or an index a third of whose words are old)
// starts from nothing. `progress` hears of it now and then.
struct IndexProgress {
  std::int32_t Conference = 0, Conferences = 0;  // which, of how many
  std::uint32_t Done = 0, Total = 0;              // its messages
  std::uint64_t TextBytes = 0;                    // text indexed so far, all conferences
};
struct IndexBuildReport {
  bool Ok = false;
  std::string Failure;
  bool Rebuilt = false;
  std::uint64_t Messages = 0, TextBytes = 0;  // indexed in this run
};
IndexBuildReport RefreshWholeIndex(bool rebuild, const std::function<void(const IndexProgress&)>& progress,
                                   const StopAsking& stop);

// Test hooks: after each transaction of an update is committed, and after
// each message is indexed (inside its transaction).
extern std::function<void()> AfterIndexCommit;
extern std::function<void()> AfterIndexedMessage;

}  // namespace msgbase
