// A test-only program that runs the full-screen editor on one file with its
// terminal as the caller's line, the way a caller meets it inside a
// session. Used by the pseudo-terminal tests until the program's own screens
// reach the editor.
//
//   vorek-editor-harness FILE MODE SECURITY [COMMON-DIRECTORY [narrow]]
//
// EDITOR_HARNESS_DICTIONARY names the spelling dictionary.
//
// Exit code: 10 + the mode byte the editor returns; the program's own exit
// code when the editor ends it; 100 for a fatal error.
#include <cstdlib>
#include <string>

#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/message_base.h"
#include "platform/process.h"
#include "terminal/linux_serial.h"
#include "terminal/local_console.h"
#include "terminal/local_lines.h"
#include "terminal/session_clock.h"
#include "terminal/terminal.h"
#include "users/profile_file.h"
#include "util/dates.h"
#include "util/program_end.h"
#include "writer/editor.h"

int main(int argc, char** argv) {
  if (argc < 4) return 64;
  std::string file = argv[1];
  auto mode = static_cast<std::uint8_t>(std::atoi(argv[2]));
  config::Settings = {};
  config::Settings.CommonDirectory = argc > 4 ? argv[4] : ".";
  // The spelling dictionary, as spell.dictionary would name it.
  if (const char* dictionary = std::getenv("EDITOR_HARNESS_DICTIONARY")) config::Settings.SpellDictionary = dictionary;
  writer::NarrowMode = argc > 5 && std::string(argv[5]) == "narrow";
  host::Drop = {};
  host::Drop.UserName = "John Smith";
  host::Drop.City = "Springfield";
  host::Drop.BaudRate = 38400;
  host::Drop.ComPort = 1;
  host::Drop.SecurityLevel = static_cast<std::uint16_t>(std::atoi(argv[3]));
  users::Profiles.CurrentProfile = users::NewProfile("John Smith");
  users::Profiles.BiographyDirectory = config::Settings.CommonDirectory + "\\ZOTUSER.BIO";
  msgbase::InitRecordCaches();
  terminal::ResetTerminal();
  terminal::ResetSerialPort();
  terminal::ResetLocalLines();
  terminal::SetSessionClock(util::SecondsSinceMidnight(), 3600);
  if (!terminal::OpenCallerSide(1, 38400, "stdio", true)) return 70;
  terminal::StartLocalConsole(false);
  terminal::ReleaseLocalLines(terminal::LocalLineTarget::StdErr);
  platform::InstallHangupHandlers();
  msgbase::MessageHeader header;
  header.To = "All";
  header.From = "John Smith";
  header.Subject = "Testing the editor";
  int code = 0;
  try {
    writer::RunEditor(header, file, mode);
    code = 10 + mode;
  } catch (const util::ProgramEnd& end) {
    code = end.ExitCode;
  } catch (const util::FatalError&) {
    code = 100;
  }
  terminal::FlushOutput();
  terminal::CloseCallerSide();
  terminal::EndLocalLines();
  return code;
}
