// GANDRIL: writes "{SUB}.BAT", which calls the sysop's subload.bat with the
// caller's rate, port and minutes left, so that the host's batch file can
// start a sub-BBS for the caller.
//
// The report goes to the local screen: the controlling terminal when there
// is one, standard error otherwise; never standard output, which a host may
// have connected to the caller.
#include <string>
#include <string_view>
#include <vector>

#include "host/drop_file.h"
#include "platform/dos_files.h"
#include "platform/process.h"
#include "terminal/cp437.h"

namespace {

std::string Report;

void Line(std::string_view text) {
  Report += text;
  Report += '\n';
}

// On a UTF-8 terminal the code page 437 bytes show as their glyphs.
void ShowReport() {
  bool glyphs = platform::LocaleIsUtf8();
  if (!platform::WriteControllingTerminal(glyphs ? terminal::Cp437TextToUtf8(Report) : Report)) {
    glyphs = glyphs && platform::IsTerminal(platform::Channel::StdErr);
    platform::WriteChannel(platform::Channel::StdErr, glyphs ? terminal::Cp437TextToUtf8(Report) : Report);
  }
  Report.clear();
}

const std::string Rule(60, '-');

int Run(const std::vector<std::string>& arguments) {
  Line("GANDRIL: Spitfire Sub BBS loader.");
  Line(Rule);
  if (arguments.size() != 2) {
    for (const char* text : {"Program Usage:", "    GANDRIL C:\\SF\\SFDOORS.DAT", "", "",
                             "This will create a file called {SUB}.BAT containing", "the following information:", "",
                             "  CALL SUBLOAD.BAT <user_baud> <comport> <minutes_left> [/E]", "",
                             "The /E parameter denotes Error Correction Modem, and is the",
                             "parameter needed to pass to Spitfire.  Since program is writen",
                             "for use with SFDOORS.DAT, then that is all that is provided."})
      Line(text);
    Line(Rule);
    return 0;
  }
  const std::string& path = arguments[1];
  Line(" \xFE Dropfile is " + path);
  host::DropInfo& drop = host::Drop;
  if (auto failure = host::LoadDropFile(path, drop)) {
    Line(*failure);
    return 1;
  }
  Line(" \xFE " + drop.UserName + " has " + std::to_string(drop.MinutesLeft) + " minutes left.");
  Line(" \xFE Baud Rate is " + std::to_string(drop.BaudRate) + " bps");
  Line(Rule);

  std::string batch = "call subload.bat " + std::to_string(drop.BaudRate) + " " + std::to_string(drop.ComPort) +
                      " " + std::to_string(drop.MinutesLeft);
  if (drop.ErrorCorrection == "TRUE") batch += " /E";
  batch += "\r\n";
  if (int error = platform::ReplaceWholeFile("{SUB}.BAT", batch); error != platform::DosOk) {
    Line("Runtime error " + std::to_string(error) + ": {SUB}.BAT not written.");
    return error;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  if (platform::AnswerHelpOrVersion(arguments,
                                    "Usage: gandril <drop file>\n"
                                    "\n"
                                    "Writes {SUB}.BAT in the current directory: 'call subload.bat <rate> <port>\n"
                                    "<minutes>', with ' /E' when drop-file line 21 is TRUE. Exit code 0; 1 for a\n"
                                    "bad drop file; the DOS error number when {SUB}.BAT cannot be written.\n",
                                    "GANDRIL (VOREK 0.45c), Release Date: [1995.02.03]\n"))
    return 0;
  int code = Run(arguments);
  ShowReport();
  return code;
}
