// Status line, information screen, ANSI check.
#include "session/session_screens.h"

#include "config/settings.h"
#include "host/drop_file.h"
#include "platform/console_tty.h"
#include "platform/dos_files.h"
#include "platform/process.h"
#include "terminal/port_table.h"
#include "terminal/prompts.h"
#include "terminal/screen_model.h"
#include "terminal/terminal.h"
#include "util/program_end.h"
#include "util/text.h"
#include "session/session_state.h"

namespace session {

using namespace terminal;

namespace {
// Longer text is cut to exactly 79 characters; shorter text passes unchanged.
std::string Cut79(std::string text) {
  if (text.size() > 79) text.resize(79);
  return text;
}

// The rate the port was opened at.
std::int32_t PortRate() {
  // When the drop file's CallerRateFlag is "TRUE" the port runs at the caller's rate; otherwise it
  // runs at the locked rate.
  return host::Drop.CallerRateFlag == "TRUE" ? host::Drop.BaudRate : host::Drop.LockedRate;
}
}  // namespace

std::string StatusLineText() {
  const host::DropInfo& d = host::Drop;
  // The text is cut at each stage, so a name and city that already fill 79 characters push out the
  // role and port parts that follow.
  std::string text = Cut79(d.UserName + "\xB3" + d.City + "\xB3SEC: " + util::IntText(d.SecurityLevel) + "\xB3");
  text = Cut79(text + (session::IsSysop() ? "Sysop\xB3" : "User\xB3"));
  if (Term.LocalMode) {
    text += "Console";
  } else {
    // A FOSSIL port shows no DTE rate; otherwise DTE is the port's rate and DCE is the caller's.
    text += CallerPort.FossilActive ? std::string("FOSSIL\xB3") : "DTE:" + util::IntText(PortRate()) + "\xB3";
    text += "DCE:" + util::IntText(d.BaudRate);
  }
  return Cut79(text);
}

void ShowStatusLine() {
  // The cursor and attribute are saved because the window is widened to the full screen so row 25
  // can be written.
  int x = Screen.X, y = Screen.Y;
  std::uint8_t attr = Screen.Attr;
  SetWindow(1, 1, ScreenModel::Width, ScreenModel::Height);
  // With the cursor on the last row, that row's text scrolls up to row 24 first and the cursor
  // follows it, so the status line covers nothing.
  if (y == ScreenModel::Height) {
    ScrollWindowUp();
    y = ScreenModel::Height - 1;
  }
  Screen.Attr = attr;
  SetTextBackground(config::Settings.ColorBack2);
  SetTextColor(config::Settings.ColorFore1);
  Screen.X = 1;
  Screen.Y = ScreenModel::Height;
  ClearToEndOfWindowLine();
  std::string text = StatusLineText();
  for (std::size_t i = 0; i < text.size(); ++i)
    CellAt(static_cast<int>(i) + 1, ScreenModel::Height) = Cell{static_cast<std::uint8_t>(text[i]), Screen.Attr};
  // Output is then kept to rows 1-24, with background 0 and the saved cursor restored.
  SetWindow(1, 1, ScreenModel::Width, ScreenModel::Height - 1);
  SetTextBackground(0);
  Screen.X = x;
  Screen.Y = y;
}

// Blanks row 25 in the current attribute and restores the cursor, but leaves the window at the
// full 25 rows.
void ClearStatusLine() {
  int x = Screen.X, y = Screen.Y;
  SetWindow(1, 1, ScreenModel::Width, ScreenModel::Height);
  for (int col = 1; col <= ScreenModel::Width; ++col) CellAt(col, ScreenModel::Height) = Cell{' ', Screen.Attr};
  Screen.X = x;
  Screen.Y = y;
}

void ShowSystemInfo() {
  ClearScreen();
  NewLine();
  SetForeground(15);
  SendLine("  Program Credits.");
  SendLine(std::string(25, '\xCD'));
  NewLine();
  SendText("Version 0.45c Release: ");
  SetForeground(3);
  SendLine("[1995.02.03]");
  std::uint64_t size = 0;
  platform::FileStamp stamp;
  platform::ProgramFileInfo(size, stamp);
  SendLine("Filename.........: " + platform::ProgramInvocation() + "  (" +
           util::FormatThousands(static_cast<std::int32_t>(size)) + " Bytes)");
  // The directory already ends in its own separator.
  std::string current = platform::CurrentDirectory();
  // An empty directory, or one that lacks a trailing '/' or '\', gets a backslash added.
  if (current.empty() || (current.back() != '/' && current.back() != '\\')) util::AddBackslash(current);
  SendLine("Current Directory: " + current);
  SendLine("Spitfire Home....: " + host::Drop.BbsPath);
  SendLine("Message Base Dir.: " + config::Settings.MessageDirectory);
  SendLine("Work Directory...: " + config::Settings.WorkDirectory);
  SendLine("Common Directory.: " + config::Settings.CommonDirectory);
  int major = 0, minor = 0;
  platform::KernelVersion(major, minor);
  SendLine("OS Version Number: " + util::FormatThousands(major) + "." + util::FormatThousands(minor));
  SendText("Comport Info.....: COM" + util::IntText(host::Drop.ComPort) + " is set at ");
  SendText(util::IntText(PortRate()));
  // A FOSSIL port reports its driver text; otherwise the interrupt line comes from the port table
  // for the drop file's COM number.
  if (CallerPort.FossilActive)
    SendLine(" bps using FOSSIL");
  else
    SendLine(" bps with IRQ=" + util::IntText(LookupPort(host::Drop.ComPort).InterruptLine));
  if (CallerPort.FossilActive) SendLine(std::string("FOSSIL Info......: ") + CallerPort.FossilIdText);
  SendText("Graphics Mode....: ");
  SendText(Term.AnsiMode ? "ANSI" : "ASCII");
  NewLine();
  NewLine();
  PressEnter();
}

// In ASCII mode, a "no" (also the default) ends the program with code 0; a "yes" toggles the mode,
// which was off.
void RequireAnsi() {
  if (Term.AnsiMode) return;
  NewLine();
  SendLine("This program requires ANSI or VT-100 compatibility.");
  SendText("Does your terminal program support either of these? ");
  if (!AskYesNo(false)) util::EndProgram(0);
  ToggleAnsi();
}

// The frame of the main menu and the readers: the title bars of rows 7 and
// 8 and the ruler of row 9.
void DrawScreenFrame() {
  // The ruler is drawn first on background 0: 16 copies of "+----" fill 80 columns of row 9. Rows
  // 7 and 8 are then cleared in ColorBack1; row 7 is left for ShowTimeLine.
  SetBackground(0);
  SetForeground(config::Settings.ColorMain);
  ClearScreen();
  GotoXY(1, 9);
  SendText(util::RepeatText("+----", 16));
  GotoXY(1, 7);
  SetBackground(config::Settings.ColorBack1);
  ClearToEndOfLine();
  GotoXY(1, 8);
  SetBackground(config::Settings.ColorBack1);
  SetForeground(config::Settings.ColorFore1);
  ClearToEndOfLine();
  const host::DropInfo& d = host::Drop;
  // The title is padded to 78 characters on row 8.
  SendLine(util::PadRight("VOREK: Active user is " + d.UserName + " (from " + d.City + ") at " +
                              util::IntText(d.BaudRate) + " bps",
                          78));
}

void ShowTimeLine() {
  std::int32_t used = 0, left = 0;
  CheckTimeLeft(used, left);
  SetBackground(config::Settings.ColorBack1);
  SetForeground(config::Settings.ColorFore1);
  GotoXY(1, 7);
  ClearToEndOfLine();
  SendText("[");
  SetForeground(config::Settings.ColorFore2);
  // Both values are divided by 60 and shown as minutes with no decimals, so a value of 600 shows
  // as 10.
  SendText(util::RealText(used / 60.0, 0));
  SetForeground(config::Settings.ColorFore1);
  SendText(" Minutes Used; ");
  SetForeground(config::Settings.ColorFore2);
  SendText(util::RealText(left / 60.0, 0));
  SetForeground(config::Settings.ColorFore1);
  SendText(" Left]");
  SetForeground(config::Settings.ColorFore2);
  SendText(" <Ctrl-V> for Help!");
  SetForeground(config::Settings.ColorFore1);
  SendText(" Enter Command:");
  // The background goes back to 0 so that later output does not take on the bar colour.
  SetBackground(0);
}

}  // namespace session
