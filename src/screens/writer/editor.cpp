// The editor's screen, key decoding, command line, import and files; the
// text itself is editor_text.cpp.
#include "writer/editor.h"

#include <algorithm>
#include <optional>
#include <set>
#include <vector>

#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/conferences.h"
#include "platform/console_tty.h"
#include "platform/dos_files.h"
#include "session/help_files.h"
#include "terminal/local_lines.h"
#include "terminal/prompts.h"
#include "terminal/shown_text.h"
#include "terminal/terminal.h"
#include "users/profile_file.h"
#include "users/word_list.h"
#include "util/name_hash.h"
#include "util/program_end.h"
#include "util/spelling_words.h"
#include "util/text.h"
#include "writer/editor_history.h"
#include "writer/editor_text.h"
#include "writer/spelling_check.h"
#include "session/session_state.h"

namespace writer {

bool NarrowMode = false;

void ClearNarrowMode() { NarrowMode = false; }

namespace {

using namespace terminal;
using util::PadRight;

const config::SettingsRecord& S() { return config::Settings; }

constexpr int FirstWindowRow = 6;
constexpr int ImportLineLimit = 99;
constexpr std::size_t ImportLineWidth = 75;

constexpr std::uint8_t Esc = 27;

enum class Ending { Editing, Save, Abort };

// One key as the decoder takes it: a character, or an extended key with
// its scan code (the local keyboard's, or a sequence the caller's terminal
// sent).
struct EditorKey {
  std::uint8_t Code = 0;
  bool Extended = false;
  std::uint8_t Scan = 0;
};

struct Editor {
  EditorText Text;
  const msgbase::MessageHeader* Header = nullptr;
  std::string File;
  bool NewMessage = false;
  bool Reply = false;
  std::uint8_t ModeOut = 0;
  // The key decoder.
  bool AfterCtrlK = false;
  bool AfterEscBracket = false;
  bool LiteralEsc = false;
  std::optional<EditorKey> Unread;  // a key read ahead after an ESC
  // The position display as row 3 shows it (empty: not drawn since the
  // screen was).
  std::string ShownPosition;
  EditorHistory History;
};

// ---- Drawing ----------------------------------------------------------------

// Text in the text colour, control characters as the character 64 higher
// in the high colour.
void ShowLineText(std::string_view line) {
  std::string run;
  auto flush = [&run] {
    if (run.empty()) return;
    SetForeground(S().ColorText);
    SendText(run);
    run.clear();
  };
  for (char c : line) {
    auto code = static_cast<unsigned char>(c);
    if (code >= 32) {
      run += c;
      continue;
    }
    flush();
    SetForeground(S().ColorHigh);
    SendText(std::string(1, static_cast<char>(code + 64)));
  }
  flush();
}

// Rows of text lines `from` to the end of the window; the row after the last
// line shows the end mark.
void DrawFrom(const Editor& e, int from) {
  const EditorText& t = e.Text;
  from = std::max(from, t.Top);
  for (int k = from; k <= t.Top + EditorWindowRows - 1; ++k) {
    GotoXY(1, k - t.Top + FirstWindowRow);
    ClearToEndOfLine();
    if (k <= LineCount(t)) {
      ShowLineText(t.Lines[static_cast<std::size_t>(k - 1)]);
    } else if (k == LineCount(t) + 1) {
      SetForeground(S().ColorText);
      SendText("\x04");
    }
  }
}

// The current line from the column that changed: a typed character at the
// end of a line is that character alone (the cursor is already there).
void DrawLineRest(const Editor& e, const EditorChange& change) {
  const EditorText& t = e.Text;
  std::string_view line = t.Lines[static_cast<std::size_t>(t.Line - 1)];
  std::size_t from = std::min(static_cast<std::size_t>(std::max(change.FromColumn, 0)), line.size());
  GotoXY(static_cast<int>(from) + 1, t.Line - t.Top + FirstWindowRow);
  ShowLineText(line.substr(from));
  if (!change.Grew) ClearToEndOfLine();
}

// One text line's row from a column on (the line must be in the window).
void DrawLineFrom(const Editor& e, int line, int column, bool clearRest) {
  const EditorText& t = e.Text;
  if (line < t.Top || line > t.Top + EditorWindowRows - 1) return;
  if (line > LineCount(t)) {
    DrawFrom(e, line);
    return;
  }
  std::string_view text = t.Lines[static_cast<std::size_t>(line - 1)];
  std::size_t from = std::min(static_cast<std::size_t>(std::max(column, 0)), text.size());
  GotoXY(static_cast<int>(from) + 1, line - t.Top + FirstWindowRow);
  ShowLineText(text.substr(from));
  if (clearRest) ClearToEndOfLine();
}

std::string ConferenceText(const msgbase::MessageHeader& h) {
  if (h.ConferenceNumber == 0) return "FILE";
  return util::IntText(h.ConferenceNumber) + "-" + msgbase::ConferenceNameOf(h.ConferenceNumber);
}

// Row 23 cleared in the command row's colours.
void ClearCommandRow() {
  GotoXY(1, 23);
  SetBackground(S().ColorBack1);
  SetForeground(S().ColorFore1);
  ClearToEndOfLine();
}

void RowTwentyThree() {
  ClearCommandRow();
  SendText("VOREK: ");
  SetBackground(0);
}

void DrawScreen(Editor& e) {
  const host::DropInfo& d = host::Drop;
  const msgbase::MessageHeader& h = *e.Header;
  SetForeground(S().ColorMain);
  SetBackground(0);
  ClearScreen();
  GotoXY(1, 1);
  SetBackground(S().ColorBack1);
  SetForeground(S().ColorFore1);
  ClearToEndOfLine();
  SendText("VOREK: Active user is " + d.UserName + " (from " + d.City + ") at " + util::FormatThousands(d.BaudRate) +
           " bps.");
  SetBackground(0);
  SetForeground(S().ColorMain);
  e.ShownPosition.clear();
  GotoXY(1, 2);
  SendText("  TO: " + PadRight(ShownField(h.To), 30) + " FROM: " + PadRight(ShownField(h.From), 30));
  GotoXY(1, 3);
  SendText("SUBJ: " + PadRight(ShownField(h.Subject), 30) + " CONF: " + PadRight(ConferenceText(h), 25));
  GotoXY(1, 4);
  SetBackground(S().ColorBack2);
  SetForeground(S().ColorFore1);
  ClearToEndOfLine();
  SendText("[0.45c] Hit [ESC] for editor commands, <Ctrl-V> or <INS> Help!");
  SetBackground(0);
  SetForeground(S().ColorMain);
  GotoXY(1, 5);
  SendText(util::RepeatText("----+", 16));
  SetForeground(S().ColorHigh);
  GotoXY(e.Text.Wrap, 5);
  SendText("W");
  RowTwentyThree();
}

void DrawAll(Editor& e) {
  DrawScreen(e);
  DrawFrom(e, e.Text.Top);
}

// "[col:line]" at column 72 of row 3, then the cursor in the text. It is
// drawn in the text colour, the colour typing leaves the caller's terminal
// in, and only the characters that differ from what the row shows are sent:
// a character typed at the end of a line costs that character, one or two
// digits and two cursor positions.
void ShowPosition(Editor& e) {
  const EditorText& t = e.Text;
  std::string shown = PadRight("[" + util::IntText(t.Column + 1) + ":" + util::IntText(t.Line) + "]", 8);
  std::size_t first = 0, end = shown.size();
  if (e.ShownPosition.size() == shown.size()) {
    while (first < end && shown[first] == e.ShownPosition[first]) ++first;
    while (end > first && shown[end - 1] == e.ShownPosition[end - 1]) --end;
  }
  if (first < end) {
    SetForeground(S().ColorText);
    SetBackground(0);
    GotoXY(72 + static_cast<int>(first), 3);
    SendText(std::string_view(shown).substr(first, end - first));
  }
  e.ShownPosition = shown;
  GotoXY(t.Column + 1, t.Line - t.Top + FirstWindowRow);
}

void Show(Editor& e, EditorChange change) {
  switch (change.What) {
    case EditorChange::Nothing:
    case EditorChange::Cursor:
      break;
    case EditorChange::LineRest:
      DrawLineRest(e, change);
      break;
    case EditorChange::Lines:
      DrawFrom(e, change.FromLine);
      break;
    case EditorChange::Window:
      DrawFrom(e, e.Text.Top);
      break;
    case EditorChange::Refused:
      Chime();  // no room for another line: the key is not taken
      break;
  }
}

// A change to the text: shown, and kept as a step that can be undone.
template <typename Operation>
void Edit(Editor& e, Operation operation, bool typing = false) {
  const EditorPlace before{e.Text.Line, e.Text.Column, e.Text.Top};
  Show(e, operation());
  RecordEdit(e.History, e.Text, before, typing, platform::MonotonicMilliseconds());
}

// A move: it ends a run of typing.
void Move(Editor& e, EditorChange change) {
  EndTypingRun(e.History);
  Show(e, change);
}

// The screen after an undo or a redo: only the lines that changed, and the
// whole window when it moved to show where the change was made.
void ShowHistoryChange(Editor& e, const HistoryChange& change) {
  if (!change.Any) {
    Chime();  // nothing left to undo or redo
    return;
  }
  if (FollowCursor(e.Text) || change.TopMoved) {
    DrawFrom(e, e.Text.Top);
    return;
  }
  if (change.Last < 0) {
    DrawFrom(e, change.First);
    return;
  }
  for (int line = change.First; line <= change.Last; ++line) {
    if (line == change.First && change.InLine) DrawLineFrom(e, line, change.Column, change.Shrank);
    else DrawLineFrom(e, line, 0, true);
  }
}

// ---- Files ------------------------------------------------------------------

void Load(Editor& e) {
  std::vector<std::string> lines;
  platform::DosError error = platform::ReadTextFile(e.File, lines);
  if (error == platform::DosFileNotFound || error == platform::DosPathNotFound) {
    platform::FileHandle created;
    error = platform::CreateFile(e.File, created);
    platform::CloseFile(created);
    lines.clear();
  }
  if (error != platform::DosOk) {
    LocalLine(" \xFE Unable to open file " + e.File);
    Chime();
    util::EndProgram(2);
  }
  e.Text = LoadedText(lines, e.Text.Wrap);
}

void Notice(const std::string& text, int milliseconds) {
  SetForeground(S().ColorSpec);
  SetBackground(0);
  GotoXY(1, 23);
  ClearToEndOfLine();
  SendText(text);
  if (milliseconds > 0) Delay(milliseconds);
}

// Write the text back to its file. A file that cannot be written (a full
// disk) is told on the screen and the text stays in the editor: the caller
// may try again or abort, but nothing typed is lost behind his back.
bool Save(const Editor& e) {
  platform::DosError error = platform::WriteTextFile(e.File, e.Text.Lines);
  if (error == platform::DosOk) return true;
  Chime();
  Notice("** Your text could not be saved (error " + util::IntText(error) + "). It is still here: try again. **",
         2500);
  RowTwentyThree();
  return false;
}

// Append a file's lines after the last line, `skip` lines past, until the
// buffer holds 99 lines.
void AppendFile(Editor& e, const std::string& path, int skip) {
  if (!platform::PathExists(path)) {
    Notice("** FILE DOES NOT EXIST! **", 1000);
    return;
  }
  std::vector<std::string> lines;
  if (platform::ReadTextFile(path, lines) != platform::DosOk) lines.clear();
  if (static_cast<int>(lines.size()) <= skip) {
    Notice("File was only " + util::IntText(static_cast<std::int32_t>(lines.size())) + " lines long!", 2000);
    return;
  }
  Notice("--> Appending to end of file.", 0);
  int appended = 0;
  for (std::size_t i = static_cast<std::size_t>(skip); i < lines.size(); ++i) {
    if (LineCount(e.Text) >= ImportLineLimit) {
      Notice("..." + util::IntText(ImportLineLimit) + " Line limit reached..." + util::IntText(appended) +
                 " Lines Loaded.",
             2500);
      return;
    }
    e.Text.Lines.push_back(lines[i].substr(0, ImportLineWidth));
    ++appended;
  }
}

void Import(Editor& e) {
  GotoXY(1, 23);
  SetForeground(S().ColorFore1);
  SetBackground(S().ColorBack1);
  ClearToEndOfLine();
  SendText("Import (Append) a file? ");
  if (!AskYesNo(false) || Term.SessionEnded) return;
  SetForeground(S().ColorSpec);
  SetBackground(0);
  GotoXY(1, 23);
  ClearToEndOfLine();
  SendText("Filename: ");
  std::string name;
  InputText(name, 60, false);
  if (name.empty() || Term.SessionEnded) return;
  if (!platform::PathExists(name)) {
    Notice("** FILE DOES NOT EXIST! **", 1000);
    return;
  }
  SetForeground(S().ColorSpec);
  SetBackground(0);
  GotoXY(1, 23);
  ClearToEndOfLine();
  SendText("Skip the first how many lines: ");
  std::uint16_t skip = 0;
  AskNumberInRange(skip, 0, 1000, 4);
  GotoXY(1, 23);
  ClearToEndOfLine();
  if (Term.SessionEnded) return;
  AppendFile(e, name, skip);
}

void Signature(Editor& e) {
  std::string path = config::Settings.CommonDirectory + "\\ZOTUSER.BIO\\" +
                     util::NameHash(users::Profiles.CurrentProfile.Name) + ".ZIG";
  AppendFile(e, path.substr(0, 75), 0);
}

// ---- Spelling ---------------------------------------------------------------

int WindowRowOf(const Editor& e, int line) { return line - e.Text.Top + FirstWindowRow; }

// The word in place, marked (the special colour on the second background)
// or as the text shows it.
void MarkWord(const Editor& e, const UnknownWord& word, bool marked) {
  GotoXY(static_cast<int>(word.Start) + 1, WindowRowOf(e, word.Line));
  if (marked) {
    SetBackground(S().ColorBack2);
    SetForeground(S().ColorSpec);
    SendText(word.Word);
    SetBackground(0);
  } else {
    ShowLineText(word.Word);
  }
}

// The suggestions on the command row, as many as fit; how many are shown.
std::size_t ShowSuggestions(const std::vector<std::string>& suggestions) {
  ClearCommandRow();
  std::string row;
  std::size_t shown = 0;
  for (const std::string& s : suggestions) {
    std::string item = util::IntText(static_cast<std::int32_t>(shown + 1)) + ")" + s + " ";
    if (row.size() + item.size() > 79) break;
    row += item;
    ++shown;
  }
  SendText(shown == 0 ? std::string("No suggestions.") : row);
  SetBackground(0);
  return shown;
}

void SpellingKeysRow() {
  GotoXY(1, 24);
  SetBackground(0);
  SetForeground(S().ColorMain);
  ClearToEndOfLine();
  SendText("1-9 take it  (R)eplace  (S)kip  skip (A)ll  add to my (W)ords  (Q)uit");
}

void ClearRowTwentyFour() {
  GotoXY(1, 24);
  SetBackground(0);
  ClearToEndOfLine();
}

// The screen after a step the check made: the line that changed, or the
// lines from it when the re-wrap moved words down.
void ShowCheckStep(Editor& e, bool topMoved) {
  if (topMoved || !CanUndo(e.History)) {
    DrawFrom(e, e.Text.Top);
    return;
  }
  const EditorStep& step = e.History.Steps[e.History.Done - 1];
  if (step.InLine) {
    DrawLineFrom(e, step.Line, step.Column, step.After.front().size() < step.Before.front().size());
  } else {
    DrawFrom(e, step.Line);
  }
}

// The whole text checked from its first line: each word the dictionary
// does not know is marked in place with the dictionary's suggestions on
// the command row, and the caller takes one, types his own, skips it here
// or everywhere, adds it to his own words or stops. Each replacement is a
// step that can be undone.
void CheckSpelling(Editor& e) {
  std::string why;
  if (!PrepareSpelling(why)) {
    Chime();
    Notice(why.substr(0, 79), 2500);
    RowTwentyThree();
    return;
  }
  EndTypingRun(e.History);
  const EditorPlace home{e.Text.Line, e.Text.Column, e.Text.Top};
  SpellingPass pass;
  StartSpellingPass(pass, e.Text);
  // Whatever ends the check (the session's end too), the search thread ends
  // with it.
  struct PassEnd {
    SpellingPass& Pass;
    ~PassEnd() { EndSpellingPass(Pass); }
  } passEnd{pass};
  std::set<std::string> passed;
  int line = 1;
  std::size_t column = 0;
  int unknown = 0, replaced = 0;
  bool stopped = false;
  while (!stopped && !Term.SessionEnded) {
    std::optional<UnknownWord> word = NextUnknownWord(pass, e.Text, line, column, passed);
    if (!word) break;
    ++unknown;
    e.Text.Line = word->Line;
    e.Text.Column = static_cast<int>(word->Start);
    if (FollowCursor(e.Text)) DrawFrom(e, e.Text.Top);
    MarkWord(e, *word, true);
    FlushOutput();  // the word is marked while its suggestions are found
    const std::vector<std::string> suggestions = SuggestionsFor(pass, word->Word);
    const std::size_t shown = ShowSuggestions(suggestions);
    SpellingKeysRow();
    std::string allowed = "RSAWQ\x1B";
    for (std::size_t i = 1; i <= shown; ++i) allowed += static_cast<char>('0' + i);
    ShowPosition(e);
    std::uint8_t key = 0;
    while (key == 0 && !Term.SessionEnded) {
      WaitForKey();
      key = GetHotKey(allowed);
    }
    MarkWord(e, *word, false);
    if (Term.SessionEnded) break;
    std::string replacement;
    if (key >= '1' && key <= '9') {
      replacement = suggestions[static_cast<std::size_t>(key - '1')];
    } else if (key == 'R') {
      ClearCommandRow();
      SendText("Replace with: ");
      SetBackground(0);
      replacement = word->Word;
      InputTextMixed(replacement, 40, false);
      if (Term.SessionEnded) break;
      if (replacement.empty() || replacement == word->Word) continue;  // asked again
    } else if (key == 'S') {
      line = word->Line;
      column = word->Start + word->Length;
      continue;
    } else if (key == 'A' || key == 'W') {
      if (key == 'W' && AddToOwnWords(pass, word->Word) != 0) {
        Chime();
        Notice("** Your word list could not be written: the word is skipped in this message only. **", 2500);
      }
      passed.insert(word->Word);
      line = word->Line;
      column = word->Start + word->Length;
      continue;
    } else {
      stopped = true;
      break;
    }
    const EditorPlace before{word->Line, static_cast<int>(word->Start), e.Text.Top};
    if (!ReplaceWord(e.Text, *word, replacement)) {
      Chime();  // no room for the re-wrapped text
      line = word->Line;
      column = word->Start + word->Length;
      continue;
    }
    ++replaced;
    const int top = e.Text.Top;
    FollowCursor(e.Text);
    RecordEdit(e.History, e.Text, before, false, platform::MonotonicMilliseconds());
    ShowCheckStep(e, e.Text.Top != top);
    // What the caller chose stands: its words are not asked about again.
    for (const util::SpellingWord& w : util::SpellingWordsOf(replacement))
      passed.insert(replacement.substr(w.Start, w.Length));
    line = word->Line;
    column = word->Start;
  }
  EndSpellingPass(pass);
  // Back where the caller was.
  e.Text.Line = std::min(home.Line, LineCount(e.Text));
  e.Text.Column = std::min(home.Column, static_cast<int>(CurrentLine(e.Text).size()));
  e.Text.Top = std::min(home.Top, e.Text.Line);
  if (FollowCursor(e.Text) || e.Text.Top != home.Top || unknown > 0) DrawFrom(e, e.Text.Top);
  RowTwentyThree();
  ClearRowTwentyFour();
  if (Term.SessionEnded) return;
  SetForeground(S().ColorMain);
  GotoXY(1, 24);
  if (unknown == 0) SendText("Spelling: every word is known.");
  else if (stopped) SendText("Spelling check stopped.");
  else SendText("Spelling checked: " + util::IntText(replaced) + (replaced == 1 ? " word" : " words") + " changed.");
}

// ---- Commands ---------------------------------------------------------------

Ending CommandLine(Editor& e) {
  const EditorPlace before{e.Text.Line, e.Text.Column, e.Text.Top};
  EndTypingRun(e.History);
  GotoXY(1, 23);
  SetForeground(S().ColorFore1);
  SetBackground(S().ColorBack1);
  ClearToEndOfLine();
  std::string text = "COMMAND - (S)ave (C)ontinue (A)bort";
  if (session::IsSysop()) text += " (I)mport";
  if (e.Reply) text += " (Q)uote (Z)ignature";
  else if (e.NewMessage) text += " (Z)ignature";
  // L (the spelling check) works here too; the help screen lists it.
  SendText(text + ">");
  std::uint8_t key = 0;
  while (key == 0 && !Term.SessionEnded) {
    WaitForKey();
    key = GetHotKey("ZSQCAIL");
  }
  if (Term.SessionEnded) return Ending::Abort;
  switch (key) {
    case 'S':
      return Ending::Save;
    case 'A':
      return Ending::Abort;
    case 'Q':
      if (e.Reply) {
        e.ModeOut = AnotherQuoteSegment;
        return Ending::Save;
      }
      break;
    case 'I':
      if (session::IsSysop()) Import(e);
      break;
    case 'Z':
      Signature(e);
      break;
    case 'L':
      RowTwentyThree();
      CheckSpelling(e);
      return Ending::Editing;
    default:
      break;
  }
  // An import or a signature is one step that can be undone.
  RecordEdit(e.History, e.Text, before, false, platform::MonotonicMilliseconds());
  DrawAll(e);
  return Ending::Editing;
}

// Keys of the local keyboard's extended set, by scan code.
Ending ExtendedKey(Editor& e, std::uint8_t scan) {
  EditorText& t = e.Text;
  switch (scan) {
    case 0x47: Move(e, MoveHome(t)); break;
    case 0x4F: Move(e, MoveEnd(t)); break;
    case 0x48: Move(e, MoveUp(t)); break;
    case 0x50: Move(e, MoveDown(t)); break;
    case 0x4B: Move(e, MoveLeft(t)); break;
    case 0x4D: Move(e, MoveRight(t)); break;
    case 0x53: Edit(e, [&] { return DeleteAtCursor(t); }); break;
    case 0x73: Move(e, WordLeft(t)); break;
    case 0x74: Move(e, WordRight(t)); break;
    case 0x52:
      session::ShowHelpFile("ZOT-EDIT");
      DrawAll(e);
      break;
    default:
      break;  // other extended keys do nothing
  }
  return Ending::Editing;
}

// Control keys and editing keys: rules 5 and 6 of the decoder.
Ending OrdinaryKey(Editor& e, std::uint8_t key) {
  EditorText& t = e.Text;
  if (e.LiteralEsc) {
    e.LiteralEsc = false;
    if (key == Esc) {
      Edit(e, [&] { return TypeCharacter(t, static_cast<char>(Esc)); }, true);
      return Ending::Editing;
    }
  }
  switch (key) {
    case 23: Move(e, MoveHome(t)); break;   // Ctrl-W
    case 16:                                // Ctrl-P: end, and a literal ESC may follow
      Move(e, MoveEnd(t));
      e.LiteralEsc = true;
      break;
    case 5: Move(e, MoveUp(t)); break;      // Ctrl-E
    case 24: Move(e, MoveDown(t)); break;   // Ctrl-X
    case 19: Move(e, MoveLeft(t)); break;   // Ctrl-S
    case 4: Move(e, MoveRight(t)); break;   // Ctrl-D
    case 26: return Ending::Save;           // Ctrl-Z
    case 17:                                // Ctrl-Q
      if (e.Reply) {
        e.ModeOut = AnotherQuoteSegment;
        return Ending::Save;
      }
      break;
    case 13: Edit(e, [&] { return SplitLine(t); }); break;
    case 8: Edit(e, [&] { return Backspace(t); }); break;
    case 7: Edit(e, [&] { return DeleteAtCursor(t); }); break;  // Ctrl-G
    case 9: Edit(e, [&] { return Tab(t); }); break;
    case 14: Edit(e, [&] { return InsertLineBefore(t); }); break;  // Ctrl-N
    case 25: Edit(e, [&] { return DeleteLine(t); }); break;        // Ctrl-Y
    case 1: Move(e, WordLeft(t)); break;           // Ctrl-A
    case 6: Move(e, WordRight(t)); break;          // Ctrl-F
    case 10: DrawFrom(e, t.Top); break;            // Ctrl-J
    case 21: ShowHistoryChange(e, Undo(e.History, t)); break;  // Ctrl-U
    case 18: ShowHistoryChange(e, Redo(e.History, t)); break;  // Ctrl-R
    case 22:                                       // Ctrl-V
      session::ShowHelpFile("ZOT-EDIT");
      DrawAll(e);
      break;
    default:
      Edit(e, [&] { return TypeCharacter(t, static_cast<char>(key)); }, true);
      break;
  }
  return Ending::Editing;
}

// The final key of ESC "[".
Ending AnsiSequenceEnd(Editor& e, std::uint8_t key) {
  EditorText& t = e.Text;
  switch (key) {
    case 'A': Move(e, MoveUp(t)); return Ending::Editing;
    case 'B': Move(e, MoveDown(t)); return Ending::Editing;
    case 'C': Move(e, MoveRight(t)); return Ending::Editing;
    case 'D': Move(e, MoveLeft(t)); return Ending::Editing;
    case 'H':
    case 'J': Move(e, MoveHome(t)); return Ending::Editing;
    case 'K': Move(e, MoveEnd(t)); return Ending::Editing;
    default:
      break;
  }
  SaveCursor();
  GotoXY(1, 24);
  SendText("Unknown ANSI command *[" + std::string(1, static_cast<char>(key)));
  RestoreCursor();
  return OrdinaryKey(e, key);
}

Ending CtrlKCommand(Editor& e, std::uint8_t key) {
  if (key >= 1 && key <= 26) key = static_cast<std::uint8_t>('A' + key - 1);
  if (key >= 'a' && key <= 'z') key = static_cast<std::uint8_t>(key - 'a' + 'A');
  switch (key) {
    case 'A': return Ending::Abort;
    case 'X': return Ending::Save;
    case 'R':
      if (session::IsSysop()) {
        const EditorPlace before{e.Text.Line, e.Text.Column, e.Text.Top};
        Import(e);
        RecordEdit(e.History, e.Text, before, false, platform::MonotonicMilliseconds());
        DrawAll(e);
      }
      break;
    case 'L':
      CheckSpelling(e);
      break;
    case 'U':
      ShowHistoryChange(e, Undo(e.History, e.Text));
      break;
    default:
      break;
  }
  return Ending::Editing;
}

// The next key, a key read ahead first.
EditorKey NextKey(Editor& e) {
  if (e.Unread) {
    EditorKey key = *e.Unread;
    e.Unread.reset();
    return key;
  }
  EditorKey key;
  key.Code = ReadKey();
  key.Extended = key.Code == 0 && LastKeyWasExtended();
  if (key.Extended) key.Scan = ReadScanCode();
  return key;
}

Ending HandleKey(Editor& e) {
  EditorKey next = NextKey(e);
  std::uint8_t key = next.Code;
  if (next.Extended) {
    // A decoded key acts as that key, also right after Ctrl-P or Ctrl-K.
    e.LiteralEsc = false;
    e.AfterCtrlK = false;
    e.AfterEscBracket = false;
    return ExtendedKey(e, next.Scan);
  }
  if (e.AfterCtrlK) {
    e.AfterCtrlK = false;
    return CtrlKCommand(e, key);
  }
  if (e.AfterEscBracket) {
    e.AfterEscBracket = false;
    return AnsiSequenceEnd(e, key);
  }
  if (key == 11) {
    // Ctrl-P makes only an ESC literal: Ctrl-K after it starts its command.
    e.LiteralEsc = false;
    e.AfterCtrlK = true;
    return Ending::Editing;
  }
  if (key == Esc && !e.LiteralEsc) {
    // A lone ESC opens the command line: one that no key follows before the
    // clock's next second.
    FlushOutput();
    Term.TickWanted = true;
    WaitForKey();
    if (Term.SessionEnded) return Ending::Abort;
    if (!InputWaiting()) return CommandLine(e);
    EditorKey after = NextKey(e);
    if (after.Code == '[' && !after.Extended) {
      e.AfterEscBracket = true;
      return Ending::Editing;
    }
    e.Unread = after;  // decoded on its own; the ESC has no effect
    return Ending::Editing;
  }
  return OrdinaryKey(e, key);
}

// A caller who chose it is asked before a message is saved whether the
// spelling is to be checked first. True when the check ran.
bool AskToCheckFirst(Editor& e) {
  if (!e.NewMessage && !e.Reply) return false;
  if (!users::LoadSpellingChoices(users::Profiles.CurrentProfile.Name).AskBeforeSaving) return false;
  std::string why;
  if (!PrepareSpelling(why)) return false;  // no dictionary: saved as before
  ClearCommandRow();
  SendText("Check the spelling first? ");
  const bool check = AskYesNo(true);
  SetBackground(0);
  if (!check || Term.SessionEnded) return false;
  CheckSpelling(e);
  return true;
}

}  // namespace

void RunEditor(const msgbase::MessageHeader& header, const std::string& fileName, std::uint8_t& mode) {
  Editor e;
  e.Header = &header;
  e.File = fileName;
  e.NewMessage = mode == NewMessageMode;
  e.Reply = mode == ReplyMode;
  mode = 0;
  e.Text.Wrap = NarrowMode ? NarrowWrap : NormalWrap;
  ClearNarrowMode();
  Load(e);
  StartHistory(e.History, e.Text);
  DrawAll(e);
  Ending ending = Ending::Editing;
  for (;;) {
    while (ending == Ending::Editing && !Term.SessionEnded) {
      if (!e.Unread) {
        ShowPosition(e);
        WaitForKey();
        if (Term.SessionEnded) break;
      }
      ending = HandleKey(e);
    }
    SetBackground(0);
    if (ending != Ending::Save || Term.SessionEnded) break;
    if (AskToCheckFirst(e) && Term.SessionEnded) break;
    if (Save(e)) {
      mode = e.ModeOut;
      break;
    }
    ending = Ending::Editing;
    e.ModeOut = 0;
  }
}

}  // namespace writer
