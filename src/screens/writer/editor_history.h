// Undo and redo for the editor: every change to the text is a step that
// holds only what it changed (the characters of one line, or the lines of
// a range), with the cursor and the window before and after it. A run of
// typed characters is one step until a move, a pause or a word wrap ends
// it. No terminal in here.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "writer/editor_text.h"

namespace writer {

struct EditorPlace {
  int Line = 1, Column = 0, Top = 1;
};

struct EditorStep {
  int Line = 1;         // the first line changed
  bool InLine = false;  // one line: Before/After are its characters at Column
  int Column = 0;
  std::vector<std::string> Before, After;
  EditorPlace PlaceBefore, PlaceAfter;
  bool Open = false;           // a run of typing that may grow
  long long LastTypedAt = 0;
  std::size_t Size() const;
};

// Never fewer than this many steps are kept, unless they hold more than the
// byte limit; never more than the step limit.
inline constexpr std::size_t HistoryLeastSteps = 500;
inline constexpr std::size_t HistoryMostSteps = 2000;
// Four times what a full buffer holds.
inline constexpr std::size_t HistoryByteLimit = 4 * EditorCapacity * EditorLineWidth;
// A pause in typing this long starts a new step.
inline constexpr long long TypingPauseMs = 2000;

struct EditorHistory {
  std::deque<EditorStep> Steps;
  std::size_t Done = 0;             // Steps[0, Done) can be undone, the rest redone
  std::vector<std::string> Shadow;  // the text as the last step left it
  std::size_t Bytes = 0;
};

void StartHistory(EditorHistory& history, const EditorText& text);

// What changed since the last step becomes a step (nothing when the text is
// the same). `typing`: a typed character, joined to an open run of typing
// when it follows it on the same line within the pause. True when a step
// was made or grew.
bool RecordEdit(EditorHistory& history, const EditorText& text, const EditorPlace& before, bool typing,
                long long now);

// A move or a command: the open run of typing ends.
void EndTypingRun(EditorHistory& history);

bool CanUndo(const EditorHistory& history);
bool CanRedo(const EditorHistory& history);

// What an undo or a redo changed, for the screen: lines First..Last (Last
// -1: to the end of the window, the count of lines changed), and for one
// line the first column that changed.
struct HistoryChange {
  bool Any = false;
  int First = 0, Last = 0;
  int Column = 0;
  bool InLine = false;  // one line changed from Column on
  bool Shrank = false;  // and it is shorter than it was
  bool TopMoved = false;
};

HistoryChange Undo(EditorHistory& history, EditorText& text);
HistoryChange Redo(EditorHistory& history, EditorText& text);

// What the steps hold, in bytes.
std::size_t HistoryBytes(const EditorHistory& history);

}  // namespace writer
