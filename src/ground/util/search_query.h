// The search query language.
//
//   words             every word must occur (as a whole word)
//   "a phrase"        the words one after the other
//   word*             a word that begins so
//   a OR b            either (OR joins the words or phrases beside it)
//   NOT a, -a         messages with it are left out (before words joined by
//                     OR: messages with any of them)
//   from:x to:x subject:x   the word or "phrase" in that field only
//
// OR, NOT and AND (which changes nothing) are operators only in capitals.
// Words are compared as util/search_words.h spells them. A query the
// language does not accept is answered with one line saying what is wrong.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace util {

enum class QueryField { Any, From, To, Subject };

// A word, a phrase or a word's beginning, in one field or any.
struct QueryAtom {
  QueryField Field = QueryField::Any;
  std::vector<std::string> Words;  // folded; more than one: a phrase
  bool Prefix = false;             // the last word is a beginning
};

// Atoms joined by OR, wanted or left out.
struct QueryClause {
  bool Exclude = false;
  std::vector<QueryAtom> Either;
};

struct SearchQuery {
  std::vector<QueryClause> Clauses;  // all of them hold (AND)
};

// Where a word without a field is looked for.
enum class QueryScope { Headers, Text, Both };

// The query of `text` (code page 437). Empty on success, else the problem
// in one line for the caller.
std::string ParseSearchQuery(std::string_view text, SearchQuery& query);

// The search index holds, for each message, the set of its words without
// their places: the text's words as they are, the header's marked with
// their field (IndexTerms). A query is asked of it as an FTS5 match
// expression (every word quoted) that finds every message the query finds;
// `exact` tells whether it finds only those. It does not when the query has
// a phrase (the index knows no order of words): the messages it finds are
// then checked with QueryMatches.
std::string IndexTerms(std::string_view from, std::string_view to, std::string_view subject, std::string_view text);
std::string Fts5MatchExpression(const SearchQuery& query, QueryScope scope, bool& exact);

// The words of the index that rank what it found: each word of the wanted
// atoms in each field it is looked for in (as IndexTerms has it), with
// that field's weight (Subject 3, From and To 2, text 1).
struct RankTerm {
  std::string Term;
  bool Prefix = false;
  double Weight = 1;
  bool Everywhere = false;  // every message the query finds has it (a word all must have, in one field)
};
std::vector<RankTerm> RankTerms(const SearchQuery& query, QueryScope scope);

// A message's fields as folded words (SplitFoldedWords of FoldedWords).
struct FoldedFields {
  std::vector<std::string_view> From, To, Subject, Body;
};
bool QueryMatches(const SearchQuery& query, QueryScope scope, const FoldedFields& fields);

// A quick test of a message's raw bytes before its words are compared:
// each wanted clause needs, for one of its atoms, that atom's rarest pair
// of letters (or letter) in a field the atom may be found in. Only letters
// that no other byte folds into (consonants other than c, f, n, s, and
// digits) are taken, so a message that fails cannot match; one that passes
// is then compared word by word.
struct ScanAnchor {
  char First = 0, Second = 0;  // Second 0: one letter
  bool From = false, To = false, Subject = false, Body = false;
  int Index = 0;  // its bit in a mask of anchors found
};
struct ScanFilter {
  std::vector<std::vector<ScanAnchor>> Clauses;  // a clause passes when one of its anchors is found
  int Anchors = 0;
};
// At most 64 anchors; a query that would need more gets no filter.
ScanFilter MakeScanFilter(const SearchQuery& query, QueryScope scope);
// `body`: the bits of the anchors of the first clause (the rarest) found
// in the message's text; later clauses are tested on the header fields
// only (the words decide the rest).
// `headers`: the same for the header fields, when the caller found them
// ahead (else they are looked at here).
bool MayMatch(const ScanFilter& filter, std::string_view from, std::string_view to, std::string_view subject,
              std::uint64_t body, const std::uint64_t* headers = nullptr);
// Whether raw code page 437 bytes hold the anchor's letters, in either case.
bool HoldsAnchor(std::string_view raw, const ScanAnchor& anchor);
// Every place in `raw` where the anchor starts, appended to `at`.
void FindAnchors(std::string_view raw, const ScanAnchor& anchor, std::vector<std::uint32_t>& at);

// Whether the atom is found at word `at` of `words`.
bool AtomMatchesAt(const QueryAtom& atom, const std::vector<std::string_view>& words, std::size_t at);

// The atoms a message must have somewhere (those of wanted clauses), for
// showing where they are.
std::vector<QueryAtom> WantedAtoms(const SearchQuery& query);

}  // namespace util
