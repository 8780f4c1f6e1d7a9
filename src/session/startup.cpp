// Start-up, in the order the subsystems depend on each other.
#include "session/startup.h"

#include <new>
#include <optional>

#include "host/drop_file.h"
#include "platform/process.h"
#include "session/door_return.h"
#include "session/session_state.h"
#include "session/shutdown.h"
#include "terminal/local_lines.h"
#include "terminal/session_clock.h"
#include "terminal/terminal_state.h"
#include "users/current_profile.h"
#include "util/dates.h"
#include "util/program_end.h"
#include "util/text.h"

namespace session {

namespace {

const std::array<std::string, 5> InitialMenuHints = {
    "<U> Check out another user, <Ctrl-P> Edit yourself.",
    "<Q>uit <R>ep <N>xt <P>rv  PG: <F>orw <B>ack",
    "<Ctrl-V> or <INS> for help!  Works from most menus.",
    "Try your arrow keys see what they do!",
    "VOREK Now supports external DOOR loading!",
};

std::string Argument(std::size_t n) {
  return n < Session.Arguments.size() ? Session.Arguments[n] : std::string();
}

// Every subsystem's state as at the start of a program run.
void SetInitialState(const std::vector<std::string>& arguments) {
  Session = SessionState{};
  Session.Arguments = arguments;
  Session.MenuHints = InitialMenuHints;
  Session.MenuHintIndex = 1;
  host::Drop = host::DropInfo{};
  terminal::Term = terminal::TerminalState{};
  terminal::SetSessionClock(0, 3600);
  users::CurrentProfileIndex = 0;
  util::ClearFileError();
}

void ReadCommandWords() {
  Session.ScanOnly = util::UpperCase(Argument(2)) == "SCAN";
  Session.ForceScan = util::UpperCase(Argument(3)) == "FORCE";
  Session.MenuExtension = util::UpperCase(Argument(2)) == "ME" || IsMenuExtensionName(Argument(1));
}

void LoadDropFileOrEnd() {
  Session.DropFilePath = Argument(1);
  if (auto failure = host::LoadDropFile(Session.DropFilePath, host::Drop)) {
    terminal::LocalLine(*failure);
    util::EndProgram(1);
  }
}

// A session without a drop file is the sysop at the console.
void DescribeLocalCaller() {
  host::Drop.UserName = "Sysop";
  host::Drop.LastConference = 1;
  host::Drop.UserNumber = 0;
}

// The door-return record is honoured only for the caller it was written
// for: a caller who dropped inside a door must not hand his session to the
// next caller on the node.
void TakeDoorReturn() {
  std::optional<DoorReturnRecord> record = TakeDoorReturnRecord(host::Drop.NodeNumber);
  util::CheckFileError();
  if (!record) return;
  if (record->UserNumber != host::Drop.UserNumber || record->UserName != host::Drop.UserName) {
    terminal::LocalLine(" \xFE " + DoorReturnFileName(host::Drop.NodeNumber) +
                        " belonged to another caller; starting afresh.");
    return;
  }
  Session.DoorPending = true;
  Session.FullColor = record->FullColor;
  Session.ResumeProfileIndex = record->ProfileIndex;
}

void StartSession() {
  ReadCommandWords();
  if (util::UpperCase(Argument(1)) == "INFO") {
    terminal::LocalLine(ReleaseLine);
    util::EndProgram(0);
  }
  terminal::SetSessionClock(util::SecondsSinceMidnight(), 3600);

  if (Argument(1).empty() && Session.Arguments.size() < 2) {
    terminal::Term.LocalMode = true;
    Session.DropFileGiven = false;
  } else {
    Session.DropFileGiven = true;
    LoadDropFileOrEnd();
    terminal::Term.LocalMode = host::Drop.BaudRate == 0;
    // The product wraps at 16 bits before it is added, as the host's does.
    auto extra = static_cast<std::int32_t>((60u * host::Drop.ExtraMinutes) & 0xFFFFu);
    terminal::SetSessionClock(host::Drop.SessionStart,
                              static_cast<std::int32_t>(static_cast<std::uint32_t>(host::Drop.SecondsAllowed) +
                                                        static_cast<std::uint32_t>(extra)));
  }
  if (!Session.DropFileGiven) DescribeLocalCaller();

  util::ProperName(host::Drop.UserName);
  util::ProperName(host::Drop.FirstName);

  // From here on every end of the program runs the shutdown procedure.
  Session.ShutdownRegistered = true;
  platform::InstallHangupHandlers();

  TakeDoorReturn();

  Session.DoorPending = false;
}

}  // namespace

bool IsMenuExtensionName(const std::string& path) {
  std::string name = path;
  auto separator = name.find_last_of("\\/:");
  if (separator != std::string::npos) name.erase(0, separator + 1);
  auto dot = name.find('.');
  if (dot != std::string::npos) name.erase(dot);
  name = util::UpperCase(name);
  return name == "SFMESS" || name == "SFMAIN" || name == "SFFILE";
}

int RunVorek(const std::vector<std::string>& arguments) {
  SetInitialState(arguments);
  int exitCode = 0;
  std::optional<util::FatalError> fatal;
  try {
    StartSession();
  } catch (const util::ProgramEnd& end) {
    exitCode = end.ExitCode;
  } catch (const util::FatalError& error) {
    fatal = error;
  } catch (const std::bad_alloc&) {
    fatal = util::FatalError{util::OutOfMemoryError, 0xFFFFFFFFu, "out of memory"};
  } catch (const std::exception& error) {
    fatal = util::FatalError{util::InternalError, 0xFFFFFFFFu, error.what()};
  }
  if (Session.ShutdownRegistered) return RunShutdown(exitCode, fatal);
  if (fatal) {
    // Before the session is set up there is no log: say it on the screen.
    terminal::LocalLine("Runtime error " + std::to_string(fatal->ErrorNumber) + " at " +
                        util::AddressText(fatal->Address) + ".");
    exitCode = fatal->ErrorNumber;
  }
  terminal::FlushLocalLines();
  return exitCode;
}

}  // namespace session
