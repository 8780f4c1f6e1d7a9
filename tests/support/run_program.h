// Running the real programs the way a host does: a command line, a current
// directory, an environment, and either no controlling terminal or a
// pseudo-terminal of their own.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct RunOptions {
  std::vector<std::string> Arguments;  // without the program itself
  std::string Directory;               // current directory; empty = unchanged
  std::map<std::string, std::string> Environment;  // added to the test's own
  std::string Input;                   // standard input (closed after it)
  int TimeoutMs = 30000;
  int InheritFd = -1;  // handed to the program as descriptor 3
  long FileSizeLimit = -1;  // bytes (ulimit -f), as a full disk meets a writer; -1 none
};

struct RunResult {
  int ExitCode = -1;  // -1 when the program did not exit normally
  int Signal = 0;     // the signal that ended it, if any
  std::string Out;    // standard output
  std::string Err;    // standard error
  std::string Tty;    // what the program wrote on its terminal (RunInPty)
};

// In a child process: change directory, set the environment, hand over
// InheritFd as descriptor 3, and run the program.
[[noreturn]] void ExecChild(const std::string& program, const RunOptions& options);
// Milliseconds of a clock that only moves forward.
long long NowMs();

// No controlling terminal; standard output and error captured separately.
RunResult RunProgram(const std::string& program, const RunOptions& options);
// A pseudo-terminal as controlling terminal and as standard input, output
// and error; everything it shows lands in Tty.
RunResult RunInPty(const std::string& program, const RunOptions& options);

}  // namespace testsupport
