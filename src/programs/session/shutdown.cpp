// The shutdown procedure.
//
// Every step runs even when an earlier one fails: a failure inside the
// procedure becomes the fatal error it reports, unless one was already
// pending, so that the drop file is still rewritten and the log still gets
// its line.
#include "session/shutdown.h"

#include <functional>
#include <new>

#include "config/configuration.h"
#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/conferences.h"
#include "platform/dos_files.h"
#include "platform/process.h"
#include "session/door_return.h"
#include "session/error_log.h"
#include "session/session_state.h"
#include "terminal/linux_serial.h"
#include "terminal/local_lines.h"
#include "session/session_screens.h"
#include "terminal/terminal.h"
#include "msgbase/message_base.h"
#include "users/profile_file.h"
#include "util/dates.h"
#include "util/text.h"

namespace session {

namespace {

constexpr const char* VersionLine = "Version.....: 0.45c [1995.02.03]";

// Run one step; a failure becomes the reported fatal error if none is yet.
void Step(std::optional<util::FatalError>& fatal, const std::function<void()>& step) {
  try {
    step();
    util::CheckFileError();
  } catch (const util::FatalError& error) {
    if (!fatal) fatal = error;
  } catch (const std::bad_alloc&) {
    if (!fatal) fatal = util::FatalError{util::OutOfMemoryError, 0xFFFFFFFFu, "out of memory"};
  } catch (const std::exception& error) {
    if (!fatal) fatal = util::FatalError{util::InternalError, 0xFFFFFFFFu, error.what()};
  }
}

void LogEnd(int pendingCode, const std::optional<util::FatalError>& fatal) {
  std::uint16_t node = host::Drop.NodeNumber;
  std::uint32_t address = fatal ? fatal->Address : 0;
  // What failed, in words, before the line host tools read.
  if (fatal && !fatal->What.empty()) LogLine(node, " " + fatal->What, true);
  LogLine(node, " Exitcode=" + util::FormatThousands(pendingCode) + " at " + util::AddressText(address), true);
  if (pendingCode == 0) return;
  std::uint64_t size = 0;
  platform::FileStamp stamp;
  platform::ProgramFileInfo(size, stamp);
  LogLine(node, platform::ProgramPath() + "  (" + util::FormatThousands(static_cast<std::int32_t>(size)) + ")", false);
  util::PackedDateTime packed =
      util::PackDateTime({stamp.Year, stamp.Month, stamp.Day, stamp.Hour, stamp.Minute, stamp.Second});
  LogLine(node, "Compile Date: " + util::DateTimeText(packed), false);
  LogLine(node, VersionLine, false);
}

// Said while the caller is still there to read it.
void SayGoodbye() {
  using terminal::SendLine;
  using terminal::SendText;
  using terminal::SetForeground;
  const config::SettingsRecord& s = config::Settings;
  terminal::SetBackground(0);
  if (!Session.ScanOnly) {
    terminal::ClearScreen();
    SetForeground(s.ColorMain);
    if (terminal::Term.SessionEnded)
      SendLine(terminal::Term.InactivityEnd ? "Excessive Inactivity." : "Your time has expired.");
    SendText("Returning you to ");
    SendLine("the BBS...");
    terminal::NewLine();
    SetForeground(s.ColorMain);
    SendText("Thank you ");
    SetForeground(s.ColorHigh);
    SendText(host::Drop.FirstName);
    SetForeground(s.ColorMain);
    SendLine(" for using Vorek!");
  }
  SetForeground(7);
}

}  // namespace

int RunShutdown(int exitCode, const std::optional<util::FatalError>& endingError) {
  std::optional<util::FatalError> fatal = endingError;
  Session.ShutdownRegistered = false;  // runs once

  config::ReleaseNetNames();
  Step(fatal, session::ClearStatusLine);
  // The host starts the caller where he was last.
  if (msgbase::CurrentConferenceInfo.Number > 0)
    host::Drop.LastConference = static_cast<std::uint16_t>(msgbase::CurrentConferenceInfo.Number);
  Step(fatal, [] { users::SaveProfile(users::Profiles.CurrentProfile, users::Profiles.CurrentProfileIndex); });
  // Only a record that was read goes back: writing one never read would
  // wipe the caller's record in the host's file.
  if (users::Profiles.HostUserLoaded) Step(fatal, [] { msgbase::WriteBackHostUser(host::Drop.UserNumber); });
  // A hang-up signal means the caller is gone, whatever the line says.
  bool callerThere = (terminal::Term.LocalMode || terminal::CallerCarrier()) && !platform::HangupSignalled();
  if (callerThere && !Session.DoorPending) Step(fatal, SayGoodbye);

  if (Session.DropFileGiven) {
    Step(fatal, [] {
      // The host gets back the path it wrote; one that overide.bbspath
      // replaced goes back as it is found on disk (the upper-cased DOS form
      // names no directory on Linux).
      host::DropInfo drop = host::Drop;
      if (drop.BbsPath != Session.HostBbsPath) {
        std::string onDisk = platform::ResolvePath(drop.BbsPath);
        if (!onDisk.empty()) drop.BbsPath = onDisk.back() == '/' ? onDisk : onDisk + "/";
      }
      int error = host::WriteDropFile(Session.DropFilePath, drop);
      if (error != 0) util::RaiseFatal(error, platform::FailureText(error, "drop file not rewritten"));
    });
  }

  int pendingCode = fatal ? fatal->ErrorNumber : exitCode;
  Step(fatal, [&] { LogEnd(pendingCode, fatal); });

  terminal::Delay(1000);
  // The port closes with DTR raised: the host keeps the caller.
  terminal::CloseCallerSide();

  // Only a door chosen in this session is resumed: a session that was
  // itself resuming and failed early must not hand the node the same
  // record again, or every later start on it would fail the same way.
  if (Session.DoorPending && Session.DoorErrorLevel != 0) {
    Step(fatal, [] {
      DoorReturnRecord record;
      record.FullColor = Session.FullColor;
      record.UserNumber = host::Drop.UserNumber;
      record.ProfileIndex = static_cast<std::uint16_t>(users::Profiles.CurrentProfileIndex & 0xFFFF);
      record.UserName = host::Drop.UserName;
      // The log line is written by now; say it here at least.
      if (WriteDoorReturnRecord(host::Drop.NodeNumber, record) != 0)
        terminal::LocalLine(" \xFE Unable to write " + DoorReturnFileName(host::Drop.NodeNumber) + ".");
    });
  }
  terminal::FlushOutput();
  return Session.DoorErrorLevel;
}

}  // namespace session
