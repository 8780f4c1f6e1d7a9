// The editor's screen, key decoding, command line, import and files; the
// text itself is editor_text.cpp.
#include "writer/editor.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/conferences.h"
#include "platform/dos_files.h"
#include "session/help_files.h"
#include "terminal/local_lines.h"
#include "terminal/prompts.h"
#include "terminal/shown_text.h"
#include "terminal/terminal.h"
#include "users/profile_file.h"
#include "util/name_hash.h"
#include "util/program_end.h"
#include "util/text.h"
#include "writer/editor_text.h"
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

std::string ConferenceText(const msgbase::MessageHeader& h) {
  if (h.ConferenceNumber == 0) return "FILE";
  return util::IntText(h.ConferenceNumber) + "-" + msgbase::ConferenceNameOf(h.ConferenceNumber);
}

void RowTwentyThree() {
  GotoXY(1, 23);
  SetBackground(S().ColorBack1);
  SetForeground(S().ColorFore1);
  ClearToEndOfLine();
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

// ---- Commands ---------------------------------------------------------------

Ending CommandLine(Editor& e) {
  GotoXY(1, 23);
  SetForeground(S().ColorFore1);
  SetBackground(S().ColorBack1);
  ClearToEndOfLine();
  std::string text = "COMMAND - (S)ave (C)ontinue (A)bort";
  if (session::IsSysop()) text += " (I)mport";
  if (e.Reply) text += " (Q)uote (Z)ignature";
  else if (e.NewMessage) text += " (Z)ignature";
  SendText(text + ">");
  std::uint8_t key = 0;
  while (key == 0 && !Term.SessionEnded) {
    WaitForKey();
    key = GetHotKey("ZSQCAI");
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
    default:
      break;
  }
  DrawAll(e);
  return Ending::Editing;
}

// Keys of the local keyboard's extended set, by scan code.
Ending ExtendedKey(Editor& e, std::uint8_t scan) {
  EditorText& t = e.Text;
  switch (scan) {
    case 0x47: Show(e, MoveHome(t)); break;
    case 0x4F: Show(e, MoveEnd(t)); break;
    case 0x48: Show(e, MoveUp(t)); break;
    case 0x50: Show(e, MoveDown(t)); break;
    case 0x4B: Show(e, MoveLeft(t)); break;
    case 0x4D: Show(e, MoveRight(t)); break;
    case 0x53: Show(e, DeleteAtCursor(t)); break;
    case 0x73: Show(e, WordLeft(t)); break;
    case 0x74: Show(e, WordRight(t)); break;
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
      Show(e, TypeCharacter(t, static_cast<char>(Esc)));
      return Ending::Editing;
    }
  }
  switch (key) {
    case 23: Show(e, MoveHome(t)); break;   // Ctrl-W
    case 16:                                // Ctrl-P: end, and a literal ESC may follow
      Show(e, MoveEnd(t));
      e.LiteralEsc = true;
      break;
    case 5: Show(e, MoveUp(t)); break;      // Ctrl-E
    case 24: Show(e, MoveDown(t)); break;   // Ctrl-X
    case 19: Show(e, MoveLeft(t)); break;   // Ctrl-S
    case 4: Show(e, MoveRight(t)); break;   // Ctrl-D
    case 26: return Ending::Save;           // Ctrl-Z
    case 17:                                // Ctrl-Q
      if (e.Reply) {
        e.ModeOut = AnotherQuoteSegment;
        return Ending::Save;
      }
      break;
    case 13: Show(e, SplitLine(t)); break;
    case 8: Show(e, Backspace(t)); break;
    case 7: Show(e, DeleteAtCursor(t)); break;  // Ctrl-G
    case 9: Show(e, Tab(t)); break;
    case 14: Show(e, InsertLineBefore(t)); break;  // Ctrl-N
    case 25: Show(e, DeleteLine(t)); break;        // Ctrl-Y
    case 1: Show(e, WordLeft(t)); break;           // Ctrl-A
    case 6: Show(e, WordRight(t)); break;          // Ctrl-F
    case 10: DrawFrom(e, t.Top); break;            // Ctrl-J
    case 22:                                       // Ctrl-V
      session::ShowHelpFile("ZOT-EDIT");
      DrawAll(e);
      break;
    default:
      Show(e, TypeCharacter(t, static_cast<char>(key)));
      break;
  }
  return Ending::Editing;
}

// The final key of ESC "[".
Ending AnsiSequenceEnd(Editor& e, std::uint8_t key) {
  EditorText& t = e.Text;
  switch (key) {
    case 'A': Show(e, MoveUp(t)); return Ending::Editing;
    case 'B': Show(e, MoveDown(t)); return Ending::Editing;
    case 'C': Show(e, MoveRight(t)); return Ending::Editing;
    case 'D': Show(e, MoveLeft(t)); return Ending::Editing;
    case 'H':
    case 'J': Show(e, MoveHome(t)); return Ending::Editing;
    case 'K': Show(e, MoveEnd(t)); return Ending::Editing;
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
        Import(e);
        DrawAll(e);
      }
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
    if (Save(e)) {
      mode = e.ModeOut;
      break;
    }
    ending = Ending::Editing;
    e.ModeOut = 0;
  }
}

}  // namespace writer
