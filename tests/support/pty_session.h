// A program running in a pseudo-terminal of 80 by 25, its screen read
// through a real terminal emulator (libvterm), the way a person at a
// terminal sees it. Keys are typed into the terminal; the screen is read
// by row and cell.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "run_program.h"

struct VTerm;
struct VTermScreen;

namespace testsupport {

struct ScreenCell {
  std::string Text;   // the character, UTF-8
  int Foreground = -1;  // palette index, -1 for the default colour
  int Background = -1;
  bool Bold = false;
  bool Blink = false;
  bool Reverse = false;
};

class PtySession {
 public:
  PtySession(const std::string& program, const RunOptions& options, int rows = 25, int columns = 80);
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  void Type(std::string_view keys);
  // Read output until the screen shows `text` somewhere, and then until the
  // program is quiet for a moment; false on time-out.
  bool WaitForText(std::string_view text, int timeoutMs = 15000);
  // Row 1..rows as text, trailing blanks kept.
  std::string Row(int row) const;
  std::string Screen() const;  // every row, one per line
  ScreenCell Cell(int row, int column) const;
  // Read until the program ends; its exit code, or -1 (signal or time-out).
  int WaitForExit(int timeoutMs = 30000);
  void Signal(int signal);
  int Pid() const;
  // Everything the program wrote, as written.
  const std::string& Output() const { return output_; }
  // Whether the terminal's modes are those it had before the program ran.
  bool ModesRestored() const;

 private:
  bool Pump(int timeoutMs);  // false when the terminal closed
  pid_t pid_ = -1;
  int master_ = -1;
  bool closed_ = false;
  int exitCode_ = -2;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string output_;
  std::string startModes_;
};

}  // namespace testsupport
