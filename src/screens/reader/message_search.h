// Message search: a query (util/search_query.h) over the From, To and
// Subject of messages, their text, or either; over one conference, the
// caller's reading queue, or every conference he may enter. It is answered
// from the board's search index, brought up to date first; when the index
// cannot be used the message base is read instead, with the same query and
// the same words, and the sysop's log says why (once). What the reader would
// not show the caller (another's private mail, deleted messages) is never
// found: that is decided from the header as each hit is taken. The hits are
// listed best first (or newest first), each with a line of its text around
// the words found, and read with the personal reader; last-read pointers do
// not move.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "reader/personal_mail.h"
#include "util/search_query.h"

namespace reader {

enum class SearchWhere { Conference, Queue, All };
enum class SearchIn { Headers, Text, Both };
enum class SearchOrder { Best, Newest };

struct SearchRequest {
  std::string Query;
  SearchWhere Where = SearchWhere::All;
  SearchIn In = SearchIn::Both;
  SearchOrder Order = SearchOrder::Best;
  std::int16_t Conference = 0;  // for SearchWhere::Conference
};

struct SearchHit {
  std::int16_t Conference = 0;
  std::int32_t Record = 0;  // header record in that conference
  std::int32_t Number = 0;
  std::string From, To, Subject;
};

struct SearchOutcome {
  std::string Problem;   // what is wrong with the query ("" for nothing); nothing was searched
  bool Stopped = false;  // a callback said stop
  bool FromIndex = false;
  std::string Failure;  // the first file that could not be read ("" for none); its conference was left out
};

// Runs the search: `found` for every hit, in order (false stops), `going`
// now and then (false stops). Memory does not grow with the base, but for
// the list of hits.
SearchOutcome SearchMessages(const SearchRequest& request, const std::function<bool(const SearchHit&)>& found,
                             const std::function<bool()>& going);

// A line of a hit's text around the first words the query found in it,
// the found words marked (byte ranges of Text); the text's beginning when
// the words were found in its header. The message's base must be selected
// and its header current.
struct HitLine {
  std::string Text;
  std::vector<std::pair<std::size_t, std::size_t>> Marked;
};
HitLine TextAroundHit(const util::SearchQuery& query, util::QueryScope scope, std::size_t width);

// The caller's search: ask, list, read. `current` is the conference he is in.
void SearchScreen(std::int16_t current);

// The SEARCH start: one search of every conference the caller may enter,
// its hits printed a line each, for the sysop's scripts. False (said on
// the screen) for a query the language does not accept.
bool SearchFromCommandLine(const std::string& query, SearchIn in, SearchOrder order);

}  // namespace reader
