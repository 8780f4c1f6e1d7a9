// The editor's text model.
#include "writer/editor_text.h"

#include <algorithm>

namespace writer {

namespace {

std::size_t Index(int line) { return static_cast<std::size_t>(line - 1); }

// Insert c at position `at` of the line; a line already full drops the
// character pushed past position 80.
void InsertInto(std::string& line, std::size_t at, char c) {
  // A position past the end appends. The cut keeps 80 characters, so on a full line typing at the
  // end loses c itself, and typing inside the line loses its last character.
  line.insert(std::min(at, line.size()), 1, c);
  if (line.size() > EditorLineWidth) line.resize(EditorLineWidth);
}

// The last blank at or before 1-based position `from`, searching backwards
// and stopping at position 1; 0 when none lies past position 1.
std::size_t LastBlank(const std::string& text, std::size_t from) {
  // Positions are 1-based, and a cut there keeps the blank on the upper line: in "ab cd" from 5
  // the search returns 3, and a cut of 3 keeps "ab ".
  for (std::size_t p = std::min(from, text.size()); p > 1; --p)
    if (text[p - 1] == ' ') return p;
  return 0;
}

// If the window scrolled, all of it is redrawn; otherwise only the cursor moved.
EditorChange Moved(EditorText& text) {
  return FollowCursor(text) ? EditorChange{EditorChange::Window, 0} : EditorChange{EditorChange::Cursor, 0};
}

EditorChange From(EditorText& text, int line) {
  if (FollowCursor(text)) return {EditorChange::Window, 0};
  return {EditorChange::Lines, line};
}

}  // namespace

std::string& CurrentLine(EditorText& text) { return text.Lines[Index(text.Line)]; }

int LineCount(const EditorText& text) { return static_cast<int>(text.Lines.size()); }

bool FollowCursor(EditorText& text) {
  int top = text.Top;
  if (text.Line > text.Top + 14) text.Top += EditorScrollStep;
  else if (text.Line <= text.Top && text.Top != 1) text.Top = text.Top < 14 ? 1 : text.Top - EditorScrollStep;
  return top != text.Top;
}

bool Reflow(EditorText& text, int from, std::string work) {
  const auto wrap = static_cast<std::size_t>(text.Wrap);
  // The lines from `from` on as the reflow leaves them, worked out first:
  // the buffer changes only when they fit.
  std::vector<std::string> result;
  int line = from;
  std::size_t remainder = 0;
  bool split = false;
  std::size_t appended = 0;
  // Each pass cuts at the last blank at or before the wrap column, or hard at wrap-1 characters
  // when there is none. The rest is carried onto the next line and joined to that line's text if
  // it has any. With Wrap 77, 85 characters with a blank at 70 give a 70-character line and carry
  // 15.
  while (work.size() > wrap) {
    std::size_t blank = LastBlank(work, wrap);
    std::size_t cut = blank > 1 ? blank : wrap - 1;
    result.push_back(work.substr(0, cut));
    work.erase(0, cut);
    // This is what the first cut carried, before any join; the cursor placement below uses it.
    if (!split) {
      remainder = work.size();
      split = true;
    }
    ++line;
    // Past the old end, the carried text needs a new line. It is counted so that the capacity test
    // can refuse before anything changes.
    if (line > LineCount(text) + static_cast<int>(appended)) {
      ++appended;
    } else {
      const std::string& next = text.Lines[Index(line)];
      if (!next.empty()) work += next;
    }
  }
  if (work.size() > EditorLineWidth) work.resize(EditorLineWidth);
  result.push_back(work);
  if (text.Lines.size() + appended > EditorCapacity) return false;

  // Lines from..line are replaced by the result (the lines past the old end
  // are new).
  int existing = std::min(line, LineCount(text)) - from + 1;
  text.Lines.erase(text.Lines.begin() + static_cast<std::ptrdiff_t>(Index(from)),
                   text.Lines.begin() + static_cast<std::ptrdiff_t>(Index(from) + static_cast<std::size_t>(existing)));
  text.Lines.insert(text.Lines.begin() + static_cast<std::ptrdiff_t>(Index(from)), result.begin(), result.end());

  // A cursor past the wrap column was in the carried text. With Wrap 77 and the cursor at the end
  // of a 78-character line whose last blank is at 72, the line keeps 72 characters and the cursor
  // lands on the next line at column 6.
  if (text.Column > text.Wrap) {
    ++text.Line;
    text.Column = static_cast<int>(remainder);
  }
  // A column still past its line's end belongs to a later line: that line's length is taken off
  // and the cursor goes down one.
  if (text.Line <= LineCount(text) && text.Column > static_cast<int>(CurrentLine(text).size())) {
    text.Column -= static_cast<int>(CurrentLine(text).size());
    if (text.Line < LineCount(text)) ++text.Line;
  }
  text.Line = std::min(text.Line, LineCount(text));
  text.Column = std::min(text.Column, static_cast<int>(CurrentLine(text).size()));
  return true;
}

namespace {

// The wrap check, run before a typed character goes in and after a Tab:
// nothing unless the line is longer than the wrap column. False when it
// would need a line the buffer has no room for.
bool WrapCheck(EditorText& text, EditorChange& change) {
  // Typing runs this before inserting, so a line wraps one keystroke late. With Wrap 77, the 78th
  // character goes onto the line and the next keystroke moves the word.
  std::string& line = CurrentLine(text);
  if (static_cast<int>(line.size()) <= text.Wrap) return true;
  bool atEnd = text.Column == static_cast<int>(line.size());
  if (!atEnd || text.Line != LineCount(text)) {
    int from = text.Line;
    if (!Reflow(text, from, line)) return false;
    change = {EditorChange::Lines, from};
    return true;
  }
  // Typing at the end of the text: the last word goes down to a new line.
  if (text.Lines.size() >= EditorCapacity) return false;
  // The new line gets what follows the last blank, and the blank stays behind. With no blank past
  // position 1, the long line stays and the cursor starts an empty line.
  std::size_t blank = LastBlank(line, line.size());
  std::string moved;
  if (blank > 1) {
    moved = line.substr(blank);
    line.resize(blank);
  }
  text.Lines.push_back(moved);
  change = {EditorChange::Lines, text.Line};
  ++text.Line;
  text.Column = static_cast<int>(moved.size());
  return true;
}

}  // namespace

EditorChange TypeCharacter(EditorText& text, char c) {
  EditorChange change{EditorChange::LineRest, 0, text.Column, true};
  // Refused changes nothing: both wrap paths fail before touching the buffer.
  if (!WrapCheck(text, change)) return {EditorChange::Refused, 0};
  std::string& line = CurrentLine(text);
  InsertInto(line, static_cast<std::size_t>(text.Column), c);
  // This holds the cursor at 80 when a full line dropped c.
  text.Column = std::min(text.Column + 1, static_cast<int>(line.size()));
  if (FollowCursor(text)) return {EditorChange::Window, 0};
  return change;
}

EditorChange SplitLine(EditorText& text) {
  if (text.Lines.size() >= EditorCapacity) return {EditorChange::Refused, 0};
  std::string& line = CurrentLine(text);
  std::string rest = line.substr(static_cast<std::size_t>(text.Column));
  line.resize(static_cast<std::size_t>(text.Column));
  // begin()+Line is the slot after the current line, because the vector is 0-based.
  text.Lines.insert(text.Lines.begin() + text.Line, rest);
  int from = text.Line;
  ++text.Line;
  text.Column = 0;
  return From(text, from);
}

EditorChange Backspace(EditorText& text) {
  if (text.Column > 0) {
    CurrentLine(text).erase(static_cast<std::size_t>(text.Column - 1), 1);
    --text.Column;
    // Grew is false because the line got shorter and its old last character must be cleared from
    // the screen.
    return {EditorChange::LineRest, 0, text.Column, false};
  }
  if (text.Line == 1) return {EditorChange::Nothing, 0};
  // The join works on a copy, so a reflow refused for lack of room leaves the text as it was. The
  // joined line may pass 80 characters until Reflow spreads it.
  EditorText joined = text;
  std::string work = joined.Lines[Index(joined.Line - 1)] + CurrentLine(joined);
  joined.Lines.erase(joined.Lines.begin() + static_cast<std::ptrdiff_t>(Index(joined.Line)));
  --joined.Line;
  joined.Column = static_cast<int>(joined.Lines[Index(joined.Line)].size());
  // Redrawn from the line the join starts on: the reflow may leave the
  // cursor a line further down, below a line that changed too.
  const int from = joined.Line;
  if (!Reflow(joined, joined.Line, work)) return {EditorChange::Refused, 0};
  text = std::move(joined);
  return From(text, std::min(from, text.Line));
}

EditorChange DeleteAtCursor(EditorText& text) {
  std::string& line = CurrentLine(text);
  if (text.Column < static_cast<int>(line.size())) {
    line.erase(static_cast<std::size_t>(text.Column), 1);
    return {EditorChange::LineRest, 0, text.Column, false};
  }
  if (text.Line == LineCount(text)) return {EditorChange::Nothing, 0};
  EditorText joined = text;
  std::string work = CurrentLine(joined) + joined.Lines[Index(joined.Line + 1)];
  joined.Lines.erase(joined.Lines.begin() + joined.Line);
  if (!Reflow(joined, joined.Line, work)) return {EditorChange::Refused, 0};
  int from = std::min(text.Line, joined.Line);
  text = std::move(joined);
  return From(text, from);
}

EditorChange Tab(EditorText& text) {
  EditorText before = text;
  const int startColumn = text.Column;
  int screenColumn = text.Column + 1;
  // Tab stops fall on screen columns 5, 10, 15 and so on: from column 0 four blanks go in, from
  // column 4 five.
  int blanks = screenColumn % 5 == 0 ? 5 : 5 - screenColumn % 5;
  std::string& line = CurrentLine(text);
  for (int i = 0; i < blanks; ++i) InsertInto(line, static_cast<std::size_t>(text.Column + i), ' ');
  text.Column = std::min(text.Column + blanks, static_cast<int>(line.size()));
  EditorChange change{EditorChange::LineRest, 0, startColumn, true};
  // Here the wrap check runs after the blanks are in, so a refusal restores the copy taken before
  // them.
  if (!WrapCheck(text, change)) {
    text = std::move(before);
    return {EditorChange::Refused, 0};
  }
  if (FollowCursor(text)) return {EditorChange::Window, 0};
  return change;
}

EditorChange InsertLineBefore(EditorText& text) {
  if (text.Lines.size() >= EditorCapacity) return {EditorChange::Refused, 0};
  text.Lines.insert(text.Lines.begin() + static_cast<std::ptrdiff_t>(Index(text.Line)), std::string());
  text.Column = 0;
  return From(text, text.Line);
}

EditorChange DeleteLine(EditorText& text) {
  // The buffer keeps at least one line, so a lone line is emptied rather than erased.
  if (LineCount(text) == 1) {
    text.Lines[0].clear();
  } else {
    text.Lines.erase(text.Lines.begin() + static_cast<std::ptrdiff_t>(Index(text.Line)));
    text.Line = std::min(text.Line, LineCount(text));
  }
  text.Column = std::min(text.Column, static_cast<int>(CurrentLine(text).size()));
  return From(text, std::min(text.Line, LineCount(text)));
}

EditorChange MoveUp(EditorText& text) {
  if (text.Line > 1) --text.Line;
  text.Column = std::min(text.Column, static_cast<int>(CurrentLine(text).size()));
  return Moved(text);
}

EditorChange MoveDown(EditorText& text) {
  if (text.Line < LineCount(text)) ++text.Line;
  text.Column = std::min(text.Column, static_cast<int>(CurrentLine(text).size()));
  return Moved(text);
}

EditorChange MoveLeft(EditorText& text) {
  if (text.Column > 0) --text.Column;
  return Moved(text);
}

EditorChange MoveRight(EditorText& text) {
  if (text.Column < static_cast<int>(CurrentLine(text).size())) ++text.Column;
  return Moved(text);
}

EditorChange MoveHome(EditorText& text) {
  text.Column = 0;
  return Moved(text);
}

EditorChange MoveEnd(EditorText& text) {
  text.Column = static_cast<int>(CurrentLine(text).size());
  return Moved(text);
}

// Characters are numbered from 1: column p stands after character p.
EditorChange WordLeft(EditorText& text) {
  // At a line start, the cursor goes to the end of the previous line. Otherwise it skips blanks,
  // then the word, backwards: in "ab  cd" column 6 gives 4 and column 4 gives 0.
  if (text.Column == 0) {
    if (text.Line > 1) {
      --text.Line;
      text.Column = static_cast<int>(CurrentLine(text).size());
    }
    return Moved(text);
  }
  const std::string& line = CurrentLine(text);
  int p = text.Column - 1;
  while (p > 0 && line[static_cast<std::size_t>(p - 1)] == ' ') --p;
  while (p > 0 && line[static_cast<std::size_t>(p - 1)] != ' ') --p;
  text.Column = p;
  return Moved(text);
}

EditorChange WordRight(EditorText& text) {
  const std::string& line = CurrentLine(text);
  auto length = static_cast<int>(line.size());
  // Non-blanks, then blanks, are skipped, and p steps back one: in "ab  cd" column 0 gives 4. When
  // p ends where the cursor already is, the cursor goes to the start of the next line.
  int p = text.Column + (text.Column < length ? 1 : 0);
  while (p < length && line[static_cast<std::size_t>(p - 1)] != ' ') ++p;
  while (p < length && line[static_cast<std::size_t>(p - 1)] == ' ') ++p;
  if (p > 0) --p;
  if (p == text.Column) {
    if (text.Line < LineCount(text)) {
      ++text.Line;
      text.Column = 0;
    }
  } else {
    text.Column = p;
  }
  return Moved(text);
}

EditorText LoadedText(const std::vector<std::string>& lines, int wrap) {
  EditorText text;
  text.Wrap = wrap;
  // A new EditorText starts with one empty line.
  text.Lines.clear();
  for (const std::string& raw : lines) {
    if (text.Lines.size() >= EditorCapacity) break;
    std::string line = raw.substr(0, EditorLineWidth);
    // The blank keeps words apart when Reflow appends the next line's text to this one.
    if (!line.empty() && line.back() != ' ' && line.size() < EditorLineWidth) line += ' ';
    text.Lines.push_back(line);
  }
  if (text.Lines.empty()) text.Lines.emplace_back();
  text.Line = LineCount(text);
  text.Column = static_cast<int>(CurrentLine(text).size());
  // With more than 14 lines, the last line lands on window row 13: 40 lines give Top 28.
  text.Top = LineCount(text) > 14 ? LineCount(text) - 12 : 1;
  return text;
}

}  // namespace writer
