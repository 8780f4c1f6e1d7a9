// The editor's text model, without a screen: tables of keys and the buffer
// and cursor they leave.
#include "writer/editor_text.h"

#include <gtest/gtest.h>

namespace {

using namespace writer;

// Keys as the editor maps them onto the model.
EditorChange Key(EditorText& t, char key) {
  switch (key) {
    case '\r': return SplitLine(t);
    case '\b': return Backspace(t);
    case '\x7f': return DeleteAtCursor(t);
    case '\t': return Tab(t);
    case '\x0e': return InsertLineBefore(t);
    case '\x19': return DeleteLine(t);
    case '\x01': return WordLeft(t);
    case '\x06': return WordRight(t);
    case '\x05': return MoveUp(t);
    case '\x18': return MoveDown(t);
    case '\x13': return MoveLeft(t);
    case '\x04': return MoveRight(t);
    case '\x17': return MoveHome(t);
    case '\x10': return MoveEnd(t);
    default: return TypeCharacter(t, key);
  }
}

EditorText Text(std::vector<std::string> lines, int line, int column) {
  EditorText t;
  t.Lines = std::move(lines);
  t.Line = line;
  t.Column = column;
  return t;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line;
  return all;
}

std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

TEST(EditorText, KeysOnTheBuffer) {
  const std::string words15 = Repeat("aaaa ", 15);  // 75 characters
  struct Case {
    const char* What;
    EditorText Before;
    std::string Keys;
    std::vector<std::string> Lines;
    int Line, Column;
  };
  for (const Case& c : std::initializer_list<Case>{
           // The line reaches 78 characters; the next key takes the last word down.
           {"wrap at the end", Text({""}, 1, 0), words15 + "bbb" + "c", {words15, "bbbc"}, 2, 4},
           {"one word longer than the line", Text({""}, 1, 0), std::string(78, 'x') + "y",
            {std::string(78, 'x'), "y"}, 2, 1},
           {"enter splits", Text({"hello world"}, 1, 5), "\r", {"hello", " world"}, 2, 0},
           {"backspace at the first column of the first line", Text({"abc"}, 1, 0), "\b", {"abc"}, 1, 0},
           {"backspace joins", Text({"abc ", "def"}, 2, 0), "\b", {"abc def"}, 1, 4},
           {"delete at the end of the last line", Text({"abc", "de"}, 2, 2), "\x7f", {"abc", "de"}, 2, 2},
           {"delete at a line end joins", Text({"abc ", "de"}, 1, 4), "\x7f", {"abc de"}, 1, 4},
           {"tab to the first stop", Text({""}, 1, 0), "\tx", {"    x"}, 1, 5},
           {"tab at a stop", Text({"abcd"}, 1, 4), "\t", {"abcd     "}, 1, 9},
           {"ctrl-n", Text({"one", "two"}, 2, 2), "\x0e", {"one", "", "two"}, 2, 0},
           {"ctrl-y on the only line", Text({"only"}, 1, 3), "\x19", {""}, 1, 0},
           {"ctrl-y on the last line", Text({"one", "three"}, 2, 4), "\x19", {"one"}, 1, 3},
           {"word right", Text({"abc def"}, 1, 0), "\x06", {"abc def"}, 1, 4},
           {"word right at the line end", Text({"abc def"}, 1, 7), "\x06", {"abc def"}, 1, 6},
           {"word right on an empty line", Text({"", "next"}, 1, 0), "\x06", {"", "next"}, 2, 0},
           {"word left", Text({"abc def  "}, 1, 9), "\x01", {"abc def  "}, 1, 4},
           {"word left at column 0", Text({"abc", "def"}, 2, 0), "\x01", {"abc", "def"}, 1, 3},
           {"up keeps the column unless shorter", Text({"ab", "abcdef"}, 2, 5), "\x05", {"ab", "abcdef"}, 1, 2},
           {"right stops at the end", Text({"ab"}, 1, 2), "\x04\x04", {"ab"}, 1, 2},
           {"typing into a full line drops the character pushed out", Text({std::string(80, 'x')}, 1, 0), "",
            {std::string(80, 'x')}, 1, 0},
       }) {
    EditorText t = c.Before;
    for (char key : c.Keys) Key(t, key);
    EXPECT_EQ(t.Lines, c.Lines) << c.What;
    EXPECT_EQ(t.Line, c.Line) << c.What;
    EXPECT_EQ(t.Column, c.Column) << c.What;
  }
}

// Joining onto a full line: whatever the reflow does, no character is lost
// and no line is longer than the wrap column.
TEST(EditorText, JoinsNeverLoseCharacters) {
  std::string full = Repeat("word ", 15) + "xy";  // 77 characters
  for (const auto& second : {std::string("tail of the next line "), Repeat("zz ", 30), std::string(70, 'q')}) {
    EditorText t = Text({full, second, "last "}, 2, 0);
    std::string before = Joined(t.Lines);
    EditorChange change = Backspace(t);
    EXPECT_NE(change.What, EditorChange::Refused);
    EXPECT_EQ(Joined(t.Lines), before) << second;
    for (const std::string& line : t.Lines) EXPECT_LE(line.size(), 77u) << line;
    // The line the join started on changed (its last word wrapped on):
    // the redraw starts there, even where the cursor is a line further down.
    EXPECT_EQ(change.What, EditorChange::Lines) << second;
    EXPECT_EQ(change.FromLine, 1) << second;
  }
  EditorText t = Text({full, Repeat("zz ", 30)}, 1, 77);
  std::string before = Joined(t.Lines);
  DeleteAtCursor(t);
  EXPECT_EQ(Joined(t.Lines), before);
}

// Typing in the middle of a line past the wrap column reflows the rest.
TEST(EditorText, TypingInsideAFullLineReflows) {
  EditorText t = Text({Repeat("abc ", 19) + "de", "next "}, 1, 4);  // 78 characters
  TypeCharacter(t, 'X');
  EXPECT_EQ(t.Lines[0], "abc X" + Repeat("abc ", 17) + "abc ");
  EXPECT_EQ(t.Lines[1], "denext ");
  EXPECT_EQ(t.Line, 1);
  EXPECT_EQ(t.Column, 5);
}

TEST(EditorText, WindowScrollsByTwelve) {
  EditorText t;
  t.Lines.assign(60, "line");
  t.Line = 14;
  EXPECT_EQ(MoveDown(t).What, EditorChange::Cursor);  // line 15 is top + 14
  EXPECT_EQ(MoveDown(t).What, EditorChange::Window);  // 16 is past it
  EXPECT_EQ(t.Top, 13);
  t.Line = 14;
  EXPECT_EQ(MoveUp(t).What, EditorChange::Window);  // 13, the first window row: back to 1
  EXPECT_EQ(t.Top, 1);
  t.Top = 25;
  t.Line = 26;
  MoveUp(t);
  EXPECT_EQ(t.Top, 13);
}

// The buffer never passes 1000 lines: a key that needs another line is
// refused, and what was typed stays.
TEST(EditorText, ThousandLinesAtMost) {
  EditorText t;
  t.Lines.assign(EditorCapacity, "");
  t.Lines.back() = Repeat("word ", 15) + "abc";  // 78 characters at the end
  t.Line = static_cast<int>(EditorCapacity);
  t.Column = static_cast<int>(t.Lines.back().size());
  t.Top = t.Line - 12;
  EditorText before = t;
  for (char key : std::string("x\r\t\x0e")) {
    EXPECT_EQ(Key(t, key).What, EditorChange::Refused) << int(key);
    EXPECT_EQ(t.Lines, before.Lines);
    EXPECT_EQ(t.Column, before.Column);
  }
  // A join that would need more lines than there is room for is refused too.
  EditorText full;
  full.Lines.assign(EditorCapacity, std::string(70, 'x'));
  full.Wrap = NarrowWrap;
  full.Line = 2;
  EXPECT_EQ(Backspace(full).What, EditorChange::Refused);
  EXPECT_EQ(full.Lines.size(), EditorCapacity);
  EXPECT_EQ(Joined(full.Lines), std::string(70 * EditorCapacity, 'x'));
}

TEST(EditorText, LoadedLines) {
  EditorText t = LoadedText({"one", "two ", "", std::string(90, 'x')}, NormalWrap);
  EXPECT_EQ(t.Lines, (std::vector<std::string>{"one ", "two ", "", std::string(80, 'x')}));
  EXPECT_EQ(t.Line, 4);
  EXPECT_EQ(t.Column, 80);
  EXPECT_EQ(t.Top, 1);
  std::vector<std::string> many(30, "text");
  t = LoadedText(many, NormalWrap);
  EXPECT_EQ(t.Top, 18);  // the last line shows
  EXPECT_EQ(LoadedText({}, NormalWrap).Lines, std::vector<std::string>{""});
}

}  // namespace
