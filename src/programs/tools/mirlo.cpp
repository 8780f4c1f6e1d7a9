// MIRLO: compares the caller's security level from the drop file with the
// level on the command line; exit code 100 when they are equal, else 0, for
// the host's batch files to test.
#include <cstdint>
#include <string>
#include <vector>

#include "host/drop_file.h"
#include "platform/process.h"
#include "terminal/cp437.h"
#include "util/text.h"

namespace {

// The report is collected here and written once by main after Run, so it goes out on every exit
// path.
std::string Output;

void Line(const std::string& text) {
  Output += text;
  Output += '\n';
}

int Run(const std::vector<std::string>& arguments) {
  // An empty string when no argument is given; the next line treats that as a request for usage.
  std::string first = arguments.size() > 1 ? arguments[1] : std::string();
  if (arguments.size() < 2 || first == "?" || first == "/?" || first == "-?") {
    for (const char* text : {"MIRLO: Spitfire Security Level <--> Error Level identifier.",
                             "-----------------------------------------------------------", "Program Usage:",
                             "    MIRLO C:\\SF\\SFDOORS.DAT <security>", "",
                             "If the security level contained in SFDOORS.DAT is equal to",
                             "the security level on the command line, then an exit code",
                             "of 100 is generated.  Else, an exit code of 0 is generated."})
      Line(text);
    return 0;
  }
  // Loads the drop file into host::Drop; a failure prints its message and exits with 1.
  if (auto failure = host::LoadDropFile(first, host::Drop)) {
    Line(*failure);
    return 1;
  }
  std::int32_t value = 0;
  // A missing level is parsed as an empty string; a bad level prints a message and gives exit code
  // 0, never 100.
  if (!util::ParseWholeNumber(arguments.size() > 2 ? arguments[2] : std::string(), value)) {
    Line("\a\a\a Bad parameter.");
    return 0;
  }
  // Reduces the level to 16 bits: -1 becomes 65535 and 65586 becomes 50.
  auto trap = static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFF);
  Line("User Security Level= " + std::to_string(host::Drop.SecurityLevel));
  Line("Trap Security Level= " + std::to_string(trap));
  int code = host::Drop.SecurityLevel == trap ? 100 : 0;
  Line("");
  Line("Exitcode=" + std::to_string(code));
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  if (platform::AnswerHelpOrVersion(arguments,
                                    "Usage: mirlo <drop file> <security level>\n"
                                    "\n"
                                    "Exit code 100 when the caller's security level in the drop file equals the\n"
                                    "level given (compared as 16-bit values: -1 equals 65535; $32 is hexadecimal\n"
                                    "50), 0 otherwise, also for a bad level. The report goes to standard output.\n",
                                    "MIRLO (VOREK 0.45c), Release Date: [1995.02.03]\n"))
    return 0;
  int code = Run(arguments);
  // The CP437 report is turned into UTF-8 only when standard output is a terminal and the locale
  // is UTF-8.
  bool glyphs = platform::IsTerminal(platform::Channel::StdOut) && platform::LocaleIsUtf8();
  platform::WriteChannel(platform::Channel::StdOut, glyphs ? terminal::Cp437TextToUtf8(Output) : Output);
  return code;
}
