// The full-screen editor's text, with no terminal in it: a buffer of lines,
// the cursor, the window's top line and the wrap column, and every editing
// operation as a plain function. Each operation says what the screen must
// show again; the drawing lives beside it (editor.cpp).
//
// Lines are numbered from 1 and hold at most 80 characters; the cursor's
// column is the number of characters before it. The buffer holds at most
// 1000 lines: an operation that would need more is refused whole, so that
// nothing already typed is lost.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace writer {

inline constexpr std::size_t EditorLineWidth = 80;
inline constexpr std::size_t EditorCapacity = 1000;
inline constexpr int EditorWindowRows = 17;
inline constexpr int EditorScrollStep = 12;
inline constexpr int NormalWrap = 77;
inline constexpr int NarrowWrap = 49;

struct EditorText {
  std::vector<std::string> Lines{std::string()};
  int Line = 1;    // the cursor's line
  int Column = 0;  // characters before the cursor
  int Top = 1;     // the line in the first window row
  int Wrap = NormalWrap;
};

// What an operation leaves to be drawn again.
struct EditorChange {
  enum Kind { Nothing, Cursor, LineRest, Lines, Window, Refused };
  Kind What = Nothing;
  int FromLine = 0;  // for Lines: the first text line to draw again
  // For LineRest: the first column of the current line that changed, and
  // whether the line only grew (nothing past its new end to clear).
  int FromColumn = 0;
  bool Grew = false;
};

// The current line.
std::string& CurrentLine(EditorText& text);
int LineCount(const EditorText& text);

// Typing: the wrap check, then the character at the cursor.
EditorChange TypeCharacter(EditorText& text, char c);
EditorChange SplitLine(EditorText& text);        // Enter
EditorChange Backspace(EditorText& text);
EditorChange DeleteAtCursor(EditorText& text);   // Del, Ctrl-G
EditorChange Tab(EditorText& text);
EditorChange InsertLineBefore(EditorText& text); // Ctrl-N
EditorChange DeleteLine(EditorText& text);       // Ctrl-Y

EditorChange MoveUp(EditorText& text);
EditorChange MoveDown(EditorText& text);
EditorChange MoveLeft(EditorText& text);
EditorChange MoveRight(EditorText& text);
EditorChange MoveHome(EditorText& text);
EditorChange MoveEnd(EditorText& text);
EditorChange WordLeft(EditorText& text);
EditorChange WordRight(EditorText& text);

// Reflow from line `from` with `work` in its place (it may be longer than a
// line: joins never lose characters). False, and nothing changed, when the
// result would not fit in the buffer.
bool Reflow(EditorText& text, int from, std::string work);
// The window follows the cursor: true when the top line moved.
bool FollowCursor(EditorText& text);

// Text as loaded from a file: each line cut to 80 characters, a blank added
// to a non-empty line without one; the cursor at the end of the last line
// with the window showing it.
EditorText LoadedText(const std::vector<std::string>& lines, int wrap);

}  // namespace writer
