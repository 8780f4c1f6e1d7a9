// Message search: every word of a query (and every "phrase in quotes") in
// the From, To and Subject of a message, its text, or either, letters
// compared ignoring case in code page 437; over one conference, the
// caller's reading queue, or every conference he may enter. What the
// reader would not show him (another's private mail, deleted messages) is
// never found. The hits are listed as the TO YOU scan lists its finds and
// read with the personal reader; last-read pointers do not move.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "reader/personal_mail.h"

namespace reader {

enum class SearchWhere { Conference, Queue, All };
enum class SearchIn { Headers, Text, Both };

struct SearchRequest {
  std::string Query;
  SearchWhere Where = SearchWhere::All;
  SearchIn In = SearchIn::Both;
  std::int16_t Conference = 0;  // for SearchWhere::Conference
};

struct SearchHit {
  std::int16_t Conference = 0;
  std::int32_t Record = 0;  // header record in that conference
  std::int32_t Number = 0;
  std::string From, To, Subject;
};

struct SearchOutcome {
  bool Stopped = false;  // a callback said stop
  std::string Failure;   // the first file that could not be read ("" for none); its conference was left out
};

// Runs the search: `found` for every hit (false stops), `going` between
// blocks of messages (false stops). The files are read in large blocks; the
// memory used does not grow with the base.
SearchOutcome SearchMessages(const SearchRequest& request, const std::function<bool(const SearchHit&)>& found,
                             const std::function<bool()>& going);

// The caller's search: ask, list, read. `current` is the conference he is in.
void SearchScreen(std::int16_t current);

// The SEARCH start: one search of every conference the caller may enter,
// its hits printed a line each, for the sysop's scripts.
void SearchFromCommandLine(const std::string& query, SearchIn in);

}  // namespace reader
