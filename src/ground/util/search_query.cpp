// Parsing and evaluating search queries.
#include "util/search_query.h"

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

}  // namespace util
