// Parsing and evaluating search queries.
#include "util/search_query.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <cstddef>
#include <tuple>
#include <utility>

#include "util/search_words.h"

namespace util {

namespace {

constexpr std::size_t MostWords = 64;

bool Blank(char c) { return c == ' ' || c == '\t'; }

// One piece of a typed query.
struct Piece {
  enum Kind { Atom, Or, Not, And } Type = Atom;
  bool Minus = false;   // written "-word"
  bool Fielded = false;  // written "from:..."
  std::string Typed;     // as typed, for what is wrong with it
  QueryAtom Value;
};

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The field a piece begins with ("from:"), its length in `length`.
QueryField FieldAt(std::string_view text, std::size_t& length) {
  constexpr std::pair<std::string_view, QueryField> names[] = {
      {"from:", QueryField::From}, {"to:", QueryField::To}, {"subject:", QueryField::Subject}};
  for (const auto& [name, field] : names) {
    if (text.size() < name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) same = Lower(text[i]) == name[i];
    if (same) {
      length = name.size();
      return field;
    }
  }
  length = 0;
  return QueryField::Any;
}

std::string Lex(std::string_view text, std::vector<Piece>& pieces) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (Blank(text[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    Piece piece;
    if (text[i] == '-' && i + 1 < text.size() && !Blank(text[i + 1])) {
      piece.Minus = true;
      ++i;
    }
    std::size_t fieldLength = 0;
    piece.Value.Field = FieldAt(text.substr(i), fieldLength);
    piece.Fielded = fieldLength != 0;
    i += fieldLength;
    std::string words;
    if (i < text.size() && text[i] == '"') {
      std::size_t close = text.find('"', i + 1);
      if (close == std::string_view::npos) return "A quotation mark is not closed.";
      words = std::string(text.substr(i + 1, close - i - 1));
      i = close + 1;
      if (i < text.size() && text[i] == '*') {
        piece.Value.Prefix = true;
        ++i;
      }
    } else {
      std::size_t end = i;
      while (end < text.size() && !Blank(text[end]) && text[end] != '"') ++end;
      words = std::string(text.substr(i, end - i));
      i = end;
      if (!piece.Minus && !piece.Fielded) {
        if (words == "OR") piece.Type = Piece::Or;
        if (words == "NOT") piece.Type = Piece::Not;
        if (words == "AND") piece.Type = Piece::And;
      }
      if (piece.Type == Piece::Atom && !words.empty() && words.back() == '*') {
        piece.Value.Prefix = true;
        while (!words.empty() && words.back() == '*') words.pop_back();
        if (words.empty() || !IsWordByte(static_cast<unsigned char>(words.back())))
          return "A * must end a word, as in comput*.";
      }
    }
    piece.Typed = std::string(text.substr(start, i - start));
    if (piece.Type == Piece::Atom) {
      const std::string folded = FoldedWords(words);
      for (std::string_view word : SplitFoldedWords(folded)) piece.Value.Words.emplace_back(word);
    }
    pieces.push_back(std::move(piece));
  }
  return {};
}

// The columns an atom is looked for in.
struct Columns {
  bool From = false, To = false, Subject = false, Body = false;
};
Columns ColumnsOf(const QueryAtom& atom, QueryScope scope) {
  switch (atom.Field) {
    case QueryField::From: return {true, false, false, false};
    case QueryField::To: return {false, true, false, false};
    case QueryField::Subject: return {false, false, true, false};
    case QueryField::Any: break;
  }
  const bool headers = scope != QueryScope::Text, text = scope != QueryScope::Headers;
  return {headers, headers, headers, text};
}

// A header word in the index: its field's mark, then the word. The mark
// (0x81 and a letter) can start no word of text: words are letters,
// digits and whole UTF-8 letters, and 0x81 begins none of those.
constexpr char FromMark[] = "\x81" "f", ToMark[] = "\x81" "t", SubjectMark[] = "\x81" "s";

// A word in every column the atom looks in, as alternatives.
std::string WordExpression(const std::string& word, bool prefix, const Columns& c) {
  std::string expression;
  auto add = [&](const char* mark, bool on) {
    if (!on) return;
    if (!expression.empty()) expression += " OR ";
    // Folded words hold letters and digits only: nothing in them can end
    // the string or mean anything to the expression's grammar.
    expression += "\"" + std::string(mark) + word + "\"";
    if (prefix) expression += " *";
  };
  add("", c.Body);
  add(FromMark, c.From);
  add(ToMark, c.To);
  add(SubjectMark, c.Subject);
  return "(" + expression + ")";
}

// An atom: its one word exactly; a phrase as all its words (the index
// cannot tell their order).
std::string AtomExpression(const QueryAtom& atom, QueryScope scope, bool& exact) {
  const Columns c = ColumnsOf(atom, scope);
  if (atom.Words.size() == 1) return WordExpression(atom.Words.front(), atom.Prefix, c);
  exact = false;
  std::string expression;
  for (std::size_t w = 0; w < atom.Words.size(); ++w) {
    if (w > 0) expression += " AND ";
    expression += WordExpression(atom.Words[w], atom.Prefix && w + 1 == atom.Words.size(), c);
  }
  return "(" + expression + ")";
}

std::string ClauseExpression(const QueryClause& clause, QueryScope scope, bool& exact) {
  std::string expression = "(";
  for (std::size_t a = 0; a < clause.Either.size(); ++a) {
    if (a > 0) expression += " OR ";
    expression += AtomExpression(clause.Either[a], scope, exact);
  }
  return expression + ")";
}

bool AtomIn(const QueryAtom& atom, const std::vector<std::string_view>& words) {
  if (atom.Words.empty() || words.size() < atom.Words.size()) return false;
  for (std::size_t at = 0; at + atom.Words.size() <= words.size(); ++at)
    if (AtomMatchesAt(atom, words, at)) return true;
  return false;
}

bool AtomMatches(const QueryAtom& atom, QueryScope scope, const FoldedFields& fields) {
  Columns c = ColumnsOf(atom, scope);
  return (c.From && AtomIn(atom, fields.From)) || (c.To && AtomIn(atom, fields.To)) ||
         (c.Subject && AtomIn(atom, fields.Subject)) || (c.Body && AtomIn(atom, fields.Body));
}

}  // namespace

std::string ParseSearchQuery(std::string_view text, SearchQuery& query) {
  query = SearchQuery{};
  std::vector<Piece> pieces;
  if (std::string problem = Lex(text, pieces); !problem.empty()) return problem;
  bool pendingNot = false, afterOr = false, afterAnd = false;
  std::size_t words = 0;
  for (Piece& piece : pieces) {
    switch (piece.Type) {
      case Piece::Or:
        if (query.Clauses.empty() || pendingNot || afterOr || afterAnd) return "OR needs words on both sides.";
        afterOr = true;
        continue;
      case Piece::Not:
        if (pendingNot || afterOr) return "NOT needs a word after it, and OR cannot be followed by NOT.";
        pendingNot = true;
        continue;
      case Piece::And:
        if (query.Clauses.empty() || pendingNot || afterOr || afterAnd) return "AND needs words on both sides.";
        afterAnd = true;
        continue;
      case Piece::Atom:
        break;
    }
    afterAnd = false;
    if (piece.Value.Words.empty()) {
      if (piece.Fielded) return piece.Typed + " needs a word after it, as in from:smith.";
      if (piece.Minus || pendingNot || afterOr) return "Nothing to look for in " + piece.Typed + ".";
      continue;  // only punctuation: nothing to look for, nothing wrong
    }
    words += piece.Value.Words.size();
    if (words > MostWords) return "Too many words: at most " + std::to_string(MostWords) + ".";
    if (afterOr) {
      if (piece.Minus) return "OR cannot be followed by NOT.";
      query.Clauses.back().Either.push_back(std::move(piece.Value));
      afterOr = false;
      continue;
    }
    if (piece.Minus && pendingNot) return "NOT needs a word after it.";
    query.Clauses.push_back(QueryClause{piece.Minus || pendingNot, {std::move(piece.Value)}});
    pendingNot = false;
  }
  if (afterOr) return "OR needs words on both sides.";
  if (afterAnd) return "AND needs words on both sides.";
  if (pendingNot) return "NOT needs a word after it.";
  bool wanted = false;
  for (const QueryClause& clause : query.Clauses) wanted = wanted || !clause.Exclude;
  if (query.Clauses.empty()) return "Type a word to look for.";
  if (!wanted) return "NOT only leaves messages out: say at least one word they must have.";
  return {};
}

std::string IndexTerms(std::string_view from, std::string_view to, std::string_view subject, std::string_view text) {
  std::string terms;
  terms.reserve(text.size() + 64);
  for (const auto& [field, mark] : {std::pair{from, FromMark}, {to, ToMark}, {subject, SubjectMark}}) {
    const std::string folded = FoldedWords(field);
    for (std::string_view word : SplitFoldedWords(folded)) {
      terms += mark;
      terms += word;
      terms += ' ';
    }
  }
  AppendFoldedWords(text, terms);
  return terms;
}

std::string Fts5MatchExpression(const SearchQuery& query, QueryScope scope, bool& exact) {
  exact = true;
  std::string wanted;
  for (const QueryClause& clause : query.Clauses) {
    if (clause.Exclude) continue;
    const std::string one = ClauseExpression(clause, scope, exact);
    wanted = wanted.empty() ? one : "(" + wanted + " AND " + one + ")";
  }
  // A clause left out is asked of the index only when the index decides
  // it exactly: leaving out every message with all of a phrase's words
  // would leave out some that have them in another order.
  std::string expression = wanted;
  for (const QueryClause& clause : query.Clauses) {
    if (!clause.Exclude) continue;
    bool whole = true;
    const std::string one = ClauseExpression(clause, scope, whole);
    if (whole) expression = "(" + expression + " NOT " + one + ")";
    else exact = false;
  }
  return expression;
}

std::vector<RankTerm> RankTerms(const SearchQuery& query, QueryScope scope) {
  std::vector<RankTerm> terms;
  for (const QueryClause& clause : query.Clauses) {
    if (clause.Exclude) continue;
    for (const QueryAtom& atom : clause.Either) {
      const Columns c = ColumnsOf(atom, scope);
      const int fields = (c.Body ? 1 : 0) + (c.From ? 1 : 0) + (c.To ? 1 : 0) + (c.Subject ? 1 : 0);
      for (std::size_t w = 0; w < atom.Words.size(); ++w) {
        const bool prefix = atom.Prefix && w + 1 == atom.Words.size();
        for (const auto& [on, mark, weight] : {std::tuple{c.Body, "", 1.0}, {c.From, FromMark, 2.0},
                                               {c.To, ToMark, 2.0}, {c.Subject, SubjectMark, 3.0}}) {
          if (!on) continue;
          RankTerm term{std::string(mark) + atom.Words[w], prefix, weight,
                        clause.Either.size() == 1 && fields == 1 && !prefix};
          bool known = false;
          for (RankTerm& t : terms)
            if (t.Term == term.Term && t.Prefix == term.Prefix) {
              known = true;
              t.Everywhere = t.Everywhere || term.Everywhere;
            }
          if (!known) terms.push_back(std::move(term));
        }
      }
    }
  }
  return terms;
}

bool AtomMatchesAt(const QueryAtom& atom, const std::vector<std::string_view>& words, std::size_t at) {
  if (atom.Words.empty() || at + atom.Words.size() > words.size()) return false;
  for (std::size_t w = 0; w < atom.Words.size(); ++w) {
    std::string_view wantedWord = atom.Words[w], word = words[at + w];
    const bool last = w + 1 == atom.Words.size();
    if (last && atom.Prefix ? word.substr(0, wantedWord.size()) != wantedWord : word != wantedWord) return false;
  }
  return true;
}

bool QueryMatches(const SearchQuery& query, QueryScope scope, const FoldedFields& fields) {
  for (const QueryClause& clause : query.Clauses) {
    bool any = false;
    for (const QueryAtom& atom : clause.Either) any = any || AtomMatches(atom, scope, fields);
    if (any == clause.Exclude) return false;
  }
  return true;
}

std::vector<QueryAtom> WantedAtoms(const SearchQuery& query) {
  std::vector<QueryAtom> atoms;
  for (const QueryClause& clause : query.Clauses)
    if (!clause.Exclude) atoms.insert(atoms.end(), clause.Either.begin(), clause.Either.end());
  return atoms;
}

namespace {

// How often a letter comes in English text, per thousand: the rarer an
// anchor, the fewer false starts the test meets.
int Frequency(char c) {
  static constexpr int letters[26] = {82, 15, 28, 43, 127, 22, 20, 61, 70, 2, 8, 40, 24,
                                      67, 75, 19, 1,  60, 63, 91,  28, 10, 24, 2, 20, 1};
  if (c >= 'a' && c <= 'z') return letters[c - 'a'];
  return 5;  // a digit
}

// A folded letter that only its own two bytes (small and capital) fold
// into: a digit other than 2 (which "²" folds into), or a consonant other
// than c, f, n and s (accented letters and "ß" fold into those).
bool IsAnchorLetter(char c) {
  if (c >= '0' && c <= '9') return c != '2';
  if (c < 'a' || c > 'z') return false;
  return std::string_view("aeiouycfns").find(c) == std::string_view::npos;
}

#if defined(__x86_64__)
constexpr std::size_t Stopped = static_cast<std::size_t>(-1);

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// Thirty-two places at once; where the caller goes on, or Stopped.
template <typename Found>
__attribute__((target("avx2"))) std::size_t ScanAnchorPlacesAvx2(const unsigned char* p, std::size_t last,
                                                                 unsigned char want, unsigned char next,
                                                                 unsigned char firstMask, unsigned char secondMask,
                                                                 std::size_t span, Found& found) {
  const __m256i wantBlock = _mm256_set1_epi8(static_cast<char>(want));
  const __m256i nextBlock = _mm256_set1_epi8(static_cast<char>(next));
  const __m256i firstOr = _mm256_set1_epi8(static_cast<char>(firstMask));
  const __m256i secondOr = _mm256_set1_epi8(static_cast<char>(secondMask));
  std::size_t i = 0;
  for (; i + 32 <= last; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
    __m256i hit = _mm256_cmpeq_epi8(_mm256_or_si256(a, firstOr), wantBlock);
    if (span != 0) {
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 1));
      hit = _mm256_and_si256(hit, _mm256_cmpeq_epi8(_mm256_or_si256(b, secondOr), nextBlock));
    }
    for (unsigned bits = static_cast<unsigned>(_mm256_movemask_epi8(hit)); bits != 0; bits &= bits - 1)
      if (!found(i + static_cast<std::size_t>(__builtin_ctz(bits)))) return Stopped;
  }
  return i;
}
#endif

// The places in the `size` bytes at p where `want` (OR 0x20 first when
// `foldFirst`: either case of a letter) is followed by `next` (likewise; 0:
// no second letter): `found` is called with each and says whether to go
// on. Sixteen places are compared at once.
template <typename Found>
void ScanAnchorPlaces(const unsigned char* p, std::size_t size, unsigned char want, unsigned char next,
                      bool foldFirst, bool foldSecond, Found found) {
  const unsigned char firstMask = foldFirst ? 0x20 : 0, secondMask = foldSecond ? 0x20 : 0;
  const std::size_t span = next != 0 ? 1 : 0;
  if (size < span + 1) return;
  const std::size_t last = size - span;  // positions 0..last-1 may start the anchor
  std::size_t i = 0;
#if defined(__x86_64__)
  if (HasAvx2()) i = ScanAnchorPlacesAvx2(p, last, want, next, firstMask, secondMask, span, found);
  if (i == Stopped) return;
#endif
#if defined(__SSE2__)
  const __m128i wantBlock = _mm_set1_epi8(static_cast<char>(want));
  const __m128i nextBlock = _mm_set1_epi8(static_cast<char>(next));
  const __m128i firstOr = _mm_set1_epi8(static_cast<char>(firstMask));
  const __m128i secondOr = _mm_set1_epi8(static_cast<char>(secondMask));
  for (; i + 16 <= last; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i hit = _mm_cmpeq_epi8(_mm_or_si128(a, firstOr), wantBlock);
    if (span != 0) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
      hit = _mm_and_si128(hit, _mm_cmpeq_epi8(_mm_or_si128(b, secondOr), nextBlock));
    }
    for (unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit)); bits != 0; bits &= bits - 1)
      if (!found(i + static_cast<std::size_t>(__builtin_ctz(bits)))) return;
  }
#endif
  for (; i < last; ++i) {
    if ((p[i] | firstMask) != want) continue;
    if (span == 0 || (p[i + 1] | secondMask) == next)
      if (!found(i)) return;
  }
}

// The rarest anchor among the atom's words; false when it has none.
bool AnchorOf(const QueryAtom& atom, ScanAnchor& anchor) {
  long best = -1;
  for (const std::string& word : atom.Words) {
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (!IsAnchorLetter(word[i])) continue;
      // A pair beats every single letter.
      const bool pair = i + 1 < word.size() && IsAnchorLetter(word[i + 1]);
      const long score = pair ? static_cast<long>(Frequency(word[i])) * Frequency(word[i + 1]) : 1000000L + Frequency(word[i]);
      if (best >= 0 && score >= best) continue;
      best = score;
      anchor.First = word[i];
      anchor.Second = pair ? word[i + 1] : 0;
    }
  }
  return best >= 0;
}

bool IsLetter(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

bool HoldsAnchor(std::string_view raw, const ScanAnchor& anchor) {
  bool held = false;
  ScanAnchorPlaces(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                   static_cast<unsigned char>(anchor.First), static_cast<unsigned char>(anchor.Second),
                   IsLetter(anchor.First), IsLetter(anchor.Second), [&held](std::size_t) {
                     held = true;
                     return false;
                   });
  return held;
}

void FindAnchors(std::string_view raw, const ScanAnchor& anchor, std::vector<std::uint32_t>& at) {
  ScanAnchorPlaces(reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                   static_cast<unsigned char>(anchor.First), static_cast<unsigned char>(anchor.Second),
                   IsLetter(anchor.First), IsLetter(anchor.Second), [&at](std::size_t i) {
                     at.push_back(static_cast<std::uint32_t>(i));
                     return true;
                   });
}

ScanFilter MakeScanFilter(const SearchQuery& query, QueryScope scope) {
  ScanFilter filter;
  for (const QueryClause& clause : query.Clauses) {
    if (clause.Exclude) continue;
    std::vector<ScanAnchor> anchors;
    bool every = true;
    for (const QueryAtom& atom : clause.Either) {
      ScanAnchor anchor;
      if (!AnchorOf(atom, anchor)) {
        every = false;  // this atom may match anything: so may the clause
        break;
      }
      const Columns c = ColumnsOf(atom, scope);
      anchor.From = c.From;
      anchor.To = c.To;
      anchor.Subject = c.Subject;
      anchor.Body = c.Body;
      anchor.Index = filter.Anchors++;
      anchors.push_back(anchor);
    }
    if (every && !anchors.empty()) filter.Clauses.push_back(std::move(anchors));
  }
  if (filter.Anchors > 64) return {};
  // The rarest clause first: the text is searched ahead for its anchors
  // alone, and most messages fail there.
  auto rarity = [](const std::vector<ScanAnchor>& clause) {
    long sum = 0;
    for (const ScanAnchor& a : clause)
      sum += a.Second != 0 ? static_cast<long>(Frequency(a.First)) * Frequency(a.Second) : 1000000L + Frequency(a.First);
    return sum;
  };
  std::stable_sort(filter.Clauses.begin(), filter.Clauses.end(),
                   [&](const auto& x, const auto& y) { return rarity(x) < rarity(y); });
  return filter;
}

bool MayMatch(const ScanFilter& filter, std::string_view from, std::string_view to, std::string_view subject,
              std::uint64_t body, const std::uint64_t* headers) {
  for (std::size_t c = 0; c < filter.Clauses.size(); ++c) {
    bool found = false;
    for (const ScanAnchor& a : filter.Clauses[c]) {
      // The text's anchors are known for the first clause only; a later
      // clause that may be found in the text is left to the words.
      if (c == 0 && headers != nullptr) {
        found = ((body | *headers) >> a.Index & 1) != 0;
      } else {
        found = (a.Body && (c > 0 || (body >> a.Index & 1) != 0)) || (a.From && HoldsAnchor(from, a)) ||
                (a.To && HoldsAnchor(to, a)) || (a.Subject && HoldsAnchor(subject, a));
      }
      if (found) break;
    }
    if (!found) return false;
  }
  return true;
}

}  // namespace util
