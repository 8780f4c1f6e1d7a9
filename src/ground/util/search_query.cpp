// Parsing and evaluating search queries.
#include "util/search_query.h"

#include <cstddef>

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

std::string AtomExpression(const QueryAtom& atom, QueryScope scope) {
  Columns c = ColumnsOf(atom, scope);
  std::string expression = "{";
  for (const auto& [on, name] : {std::pair{c.From, "sender"}, {c.To, "recipient"}, {c.Subject, "subject"},
                                 {c.Body, "body"}}) {
    if (!on) continue;
    if (expression.size() > 1) expression += ' ';
    expression += name;
  }
  expression += "} : \"";
  for (std::size_t w = 0; w < atom.Words.size(); ++w) {
    if (w > 0) expression += ' ';
    // Folded words hold letters and digits only: nothing in them can end
    // the string or mean anything to the expression's grammar.
    expression += atom.Words[w];
  }
  expression += '"';
  if (atom.Prefix) expression += " *";
  return expression;
}

std::string ClauseExpression(const QueryClause& clause, QueryScope scope) {
  std::string expression = "(";
  for (std::size_t a = 0; a < clause.Either.size(); ++a) {
    if (a > 0) expression += " OR ";
    expression += AtomExpression(clause.Either[a], scope);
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

std::string Fts5MatchExpression(const SearchQuery& query, QueryScope scope) {
  std::string wanted, leftOut;
  for (const QueryClause& clause : query.Clauses) {
    if (clause.Exclude) continue;
    wanted = wanted.empty() ? ClauseExpression(clause, scope) : "(" + wanted + " AND " + ClauseExpression(clause, scope) + ")";
  }
  std::string expression = wanted;
  for (const QueryClause& clause : query.Clauses)
    if (clause.Exclude) expression = "(" + expression + " NOT " + ClauseExpression(clause, scope) + ")";
  return expression;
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
