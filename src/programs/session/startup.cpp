// Start-up, in the order the subsystems depend on each other.
#include "session/conference_loading.h"
#include "session/startup.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <optional>

#include "config/configuration.h"
#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/conferences.h"
#include "msgbase/search_index.h"
#include "msgbase/message_base.h"
#include "msgbase/message_text.h"
#include "platform/caller_line.h"
#include "platform/console_tty.h"
#include "platform/dos_files.h"
#include "platform/process.h"
#include "reader/message_index.h"
#include "reader/message_reader.h"
#include "reader/message_search.h"
#include "reader/personal_mail.h"
#include "session/door_return.h"
#include "session/error_log.h"
#include "session/main_menu.h"
#include "session/session_state.h"
#include "session/shutdown.h"
#include "terminal/cp437.h"
#include "terminal/linux_serial.h"
#include "terminal/local_console.h"
#include "terminal/local_lines.h"
#include "terminal/prompts.h"
#include "terminal/screen_model.h"
#include "session/session_screens.h"
#include "terminal/session_clock.h"
#include "terminal/terminal.h"
#include "users/profile_file.h"
#include "users/profile_screens.h"
#include "writer/quote_store.h"
#include "util/dates.h"
#include "util/program_end.h"
#include "util/search_query.h"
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
  config::Settings = config::SettingsRecord{};
  config::NodeFileRead = false;
  config::ReleaseNetNames();
  msgbase::InitRecordCaches();
  msgbase::MessageText = msgbase::MessageTextState{};
  msgbase::ConferenceList.clear();
  msgbase::CurrentConferenceInfo = msgbase::CurrentConferenceState{};
  msgbase::PreviewMode = false;
  terminal::CloseCallerSide();
  terminal::ResetTerminal();
  terminal::ResetSerialPort();
  terminal::ResetLocalLines();
  terminal::CommandKeys = terminal::CommandKeyState{};
  terminal::SetSessionClock(0, 3600);
  users::Profiles = users::ProfileState{};
  writer::QuoteStore.clear();
  reader::Reader = reader::ReaderState{};
  reader::HighlightText.clear();
  reader::ClearFoundList();
  util::ClearFileError();
}

void ReadCommandWords() {
  // INDEX [REBUILD]: the sysop's refresh of the search index, from a shell
  // (no drop file: the local console's settings) or the host's event.
  const bool indexFirst = util::UpperCase(Argument(1)) == "INDEX";
  Session.IndexOnly = indexFirst || util::UpperCase(Argument(2)) == "INDEX";
  if (Session.IndexOnly) {
    Session.IndexRebuild = util::UpperCase(Argument(indexFirst ? 2 : 3)) == "REBUILD";
    Session.ScanOnly = true;  // it takes no node and writes nothing a session writes
    return;
  }
  Session.ScanOnly = util::UpperCase(Argument(2)) == "SCAN";
  // SEARCH [HEADERS|TEXT|BOTH] [NEWEST] query...: one search, for the
  // sysop's scripts.
  Session.SearchOnly = util::UpperCase(Argument(2)) == "SEARCH";
  if (Session.SearchOnly) {
    std::size_t n = 3;
    std::string mode = util::UpperCase(Argument(n));
    if (mode == "HEADERS" || mode == "TEXT" || mode == "BOTH") {
      Session.SearchIn = mode == "HEADERS" ? 0 : mode == "TEXT" ? 1 : 2;
      mode = util::UpperCase(Argument(++n));
    }
    if (mode == "NEWEST") {
      Session.SearchNewest = true;
      ++n;
    }
    // Words typed in a shell come in the locale's characters: the base is
    // code page 437. A word the shell was given in quotes, with blanks in
    // it, is a phrase.
    const bool utf8 = platform::LocaleIsUtf8();
    for (; n < Session.Arguments.size(); ++n) {
      std::string word = utf8 ? terminal::Cp437FromUtf8(Argument(n)) : Argument(n);
      if (word.find(' ') != std::string::npos && word.find('"') == std::string::npos) word = "\"" + word + "\"";
      Session.SearchQuery += (Session.SearchQuery.empty() ? "" : " ") + word;
    }
    if (Session.SearchQuery.find_first_not_of(' ') == std::string::npos) {
      platform::WriteChannel(platform::Channel::StdErr,
                             "vorek: SEARCH wants words to look for\n"
                             "Usage: vorek <drop file> SEARCH [HEADERS|TEXT|BOTH] [NEWEST] <query>...\n");
      util::EndProgram(1);
    }
    util::SearchQuery parsed;
    if (std::string problem = util::ParseSearchQuery(Session.SearchQuery, parsed); !problem.empty()) {
      platform::WriteChannel(platform::Channel::StdErr, "vorek: " + problem + "\n");
      util::EndProgram(1);
    }
    // Like the scan, nothing is written for it that a session would write.
    Session.ScanOnly = true;
  }
  Session.ForceScan = util::UpperCase(Argument(3)) == "FORCE";
  Session.MenuExtension = util::UpperCase(Argument(2)) == "ME" || IsMenuExtensionName(Argument(1));
}

// The file whose lock a session holds on its node, in the work directory
// that the nodes share.
std::string NodeLockPath(int node) { return config::Settings.WorkDirectory + "\\ZOTNODE." + std::to_string(node); }

// A start-up that cannot go on: what failed goes to the sysop's log as well
// as to the local lines (which may have nowhere to show).
[[noreturn]] void EndStartup(const std::string& what, int exitCode) {
  LogLine(host::Drop.NodeNumber, " Start-up failed: " + what, true);
  util::EndProgram(exitCode);
}

// Whether the drop file was read: until it is, nothing says which line is
// the caller's, and the sysop's lines go to standard error.
bool DropFileLoaded = false;

void LoadDropFileOrEnd() {
  Session.DropFilePath = Argument(1);
  DropFileLoaded = false;
  if (auto failure = host::LoadDropFile(Session.DropFilePath, host::Drop)) {
    terminal::LocalLine(*failure);
    std::string said = failure->rfind(" \xFE ", 0) == 0 ? failure->substr(3) : *failure;
    EndStartup("drop file " + platform::ResolvePath(Session.DropFilePath) + ": " + said, 1);
  }
  DropFileLoaded = true;
  Session.HostBbsPath = host::Drop.BbsPath;
}

// The door-return record is honoured only for the caller it was written
// for: a caller who dropped inside a door must not hand his session to the
// next caller on the node.
void TakeDoorReturn() {
  DoorReturnRecord record;
  DoorReturnTaken taken = TakeDoorReturnRecord(host::Drop.NodeNumber, record);
  util::CheckFileError();
  if (taken == DoorReturnTaken::None) return;
  if (taken == DoorReturnTaken::Damaged) {
    terminal::LocalLine(" \xFE " + DoorReturnFileName(host::Drop.NodeNumber) +
                        " could not be read; starting afresh.");
    return;
  }
  if (record.UserNumber != host::Drop.UserNumber || record.UserName != host::Drop.UserName) {
    terminal::LocalLine(" \xFE " + DoorReturnFileName(host::Drop.NodeNumber) +
                        " belonged to another caller; starting afresh.");
    return;
  }
  Session.DoorPending = true;
  Session.FullColor = record.FullColor;
  Session.ResumeProfileIndex = record.ProfileIndex;
}

// Where local lines go without a local screen: standard error, unless
// that is the caller's line (as the configuration names it for his port),
// then nowhere. They never go to the caller.
terminal::LocalLineTarget PlainLinesTarget() {
  if (terminal::Term.LocalMode || !Session.DropFileGiven || !DropFileLoaded) return terminal::LocalLineTarget::StdErr;
  int port = host::Drop.ComPort < 1 ? 1 : host::Drop.ComPort > 4 ? 4 : host::Drop.ComPort;
  const std::string& line = config::Settings.ComPortLines[static_cast<std::size_t>(port - 1)];
  return platform::CallerLineNameWritesTo(line, static_cast<int>(platform::Channel::StdErr))
             ? terminal::LocalLineTarget::Nowhere
             : terminal::LocalLineTarget::StdErr;
}

// The caller's line is known by now: the local console shows on this
// terminal, and the lines held so far appear.
void StartLocalSide() {
  bool callerOnStdout = terminal::CallerSideIsStdout();
  terminal::StartLocalConsole(!callerOnStdout);
  terminal::ReleaseLocalLines(terminal::LocalConsoleShown() ? terminal::LocalLineTarget::Console
                                                            : PlainLinesTarget());
}

// The caller's port, unless he sits at the console: at his own rate, or at
// the locked rate the host gives.
void OpenCallersPort() {
  if (terminal::Term.LocalMode) return;
  const host::DropInfo& d = host::Drop;
  int port = d.ComPort < 1 ? 1 : d.ComPort > 4 ? 4 : d.ComPort;
  const std::string& line = config::Settings.ComPortLines[static_cast<std::size_t>(port - 1)];
  bool callerRate = d.CallerRateFlag == "TRUE";
  std::string failure;
  if (!terminal::OpenCallerSide(d.ComPort, callerRate ? d.BaudRate : d.LockedRate, line, config::Settings.UseFossil,
                                &failure)) {
    terminal::LocalLine(callerRate ? "VOREK: Unable to open port. (DTE=False)" : "VOREK: Unable to open port. (DTE=True)");
    terminal::LocalLine("VOREK: COM" + std::to_string(port) + " is " + failure);
    EndStartup("COM" + std::to_string(port) + " is " + failure, 1);
  }
  if (!callerRate) terminal::LocalLine(" \xFE DTE Locked at " + util::FormatThousands(d.LockedRate) + " bps.");
}

// The caller's character set: the configuration's, or VOREK_CHARSET's for
// this run (a host's wrapper may know its caller); "auto" asks the
// caller's terminal.
void ChooseCallerCharset() {
  if (terminal::Term.LocalMode) return;
  std::string charset = config::Settings.CallerCharset;
  if (auto forced = platform::GetEnvironment("VOREK_CHARSET")) {
    std::string upper = util::UpperCase(*forced);
    if (upper == "CP437" || upper == "UTF-8" || upper == "UTF8" || upper == "AUTO") charset = upper;
  }
  bool utf8 = charset == "UTF-8" || charset == "UTF8";
  if (charset == "AUTO") utf8 = terminal::ProbeCallerUtf8();
  terminal::SetCallerUtf8(utf8);
  if (charset != "CP437")
    terminal::LocalLine(std::string(" \xFE Caller's character set: ") + (utf8 ? "UTF-8" : "code page 437"));
}

// A caller who may enter no conference has nothing to do here.
void EndWithoutConferences() {
  if (!msgbase::ConferenceList.empty()) return;
  terminal::NewLine();
  terminal::SendLine("You do not have access to any Message Conferences!");
  terminal::PressEnter();
  util::EndProgram(0);
}

// One session a node: two on one node number would share its work files
// (MESSAGE.<node>), and one's words would go out under the other's header.
// The second refuses to start and changes nothing. A run that only scans
// or searches writes no work file and needs no node.
void TakeNodeOrEnd() {
  if (Session.ScanOnly) return;
  long holder = 0;
  const std::string lock = NodeLockPath(host::Drop.NodeNumber);
  platform::DosError error = platform::TakeLifeLock(lock, holder);
  if (error == platform::DosOk) return;
  std::string node = "node " + std::to_string(host::Drop.NodeNumber);
  std::string what = error == platform::DosAccessDenied
                         ? node + " is in use by another session (process " + (holder > 0 ? std::to_string(holder) : "unknown") +
                               ", which holds " + platform::ResolvePath(lock) + ")"
                         : platform::FailureText(error, "cannot lock " + lock);
  terminal::LocalLine(" \xFE VOREK: " + what + "; this session does not start.");
  EndStartup(what, 1);
}

// The host's directories and the node's settings, proved before the
// session begins.
void ConfigureNode() {
  for (const std::string& line : config::LoadConfiguration(Session.DropFileGiven)) terminal::LocalLine(line);
  for (const std::string& problem : config::ConfigurationProblems) LogLine(host::Drop.NodeNumber, " " + problem, true);
  if (!Session.DropFileGiven && Session.IndexOnly) {
    // The sysop's refresh from a shell takes the board's directories from
    // its node file, as a session from a drop file does, unless the
    // configuration names them.
    const config::SettingsRecord defaults;
    const std::string message = config::Settings.MessageDirectory, common = config::Settings.CommonDirectory;
    config::ReadNodeFile(true);
    if (message != defaults.MessageDirectory) config::Settings.MessageDirectory = message;
    if (common != defaults.CommonDirectory) config::Settings.CommonDirectory = common;
  } else if (!Session.DropFileGiven) {
    config::ReadNodeFile(false);
  }
  if (config::NodeFileRead) {
    const std::string& common = msgbase::MessageBase.CurrentNode.NodeCommonPath;
    terminal::LocalLine(" \xFE Able to relocate SFNODE.DAT");
    msgbase::SelectHostUserFile(common + "SFUSERS");
    terminal::LocalLine(" \xFE SF Userfile is in " + common);
  }
  const config::SettingsRecord& s = config::Settings;
  for (auto [path, label] : {std::pair{&s.MessageDirectory, "message.location"},
                             {&s.CommonDirectory, "common.directory"},
                             {&s.WorkDirectory, "work.directory"},
                             {&host::Drop.BbsPath, "bbs_path"}})
  {
    std::string said;
    auto failure = config::TestDirectory(*path, label, &said);
    terminal::LocalLine(said);
    if (failure) EndStartup(*failure, 3);
  }
  // Files the session will write: one it may not is said now, not found out
  // when a caller's message has nowhere to go.
  int conference = host::Drop.LastConference < 1 ? 1 : host::Drop.LastConference;
  for (auto problem : {msgbase::UnwritableFile(host::Drop.BbsPath + "SFMCONF.DAT"),
                       msgbase::UnwritableMessageFile(msgbase::ConferenceBasePath(conference))})
    if (problem) {
      terminal::LocalLine(" \xFE Check the files' owner and permissions: " + *problem);
      LogLine(host::Drop.NodeNumber, " " + *problem, true);
    }
  config::LoadNetNames();
  users::PrepareProfileFile();
}

// The conference the caller starts in: where he was last, unless that is
// not a number of his list, then the first. It must be one he may enter:
// a conference outside his list is never opened for him.
void EnterStartingConference() {
  auto count = static_cast<int>(msgbase::ConferenceList.size());
  int number = host::Drop.LastConference;
  if (number < 1 || number > count) number = 1;
  if (!msgbase::ConferenceInList(number)) {
    number = msgbase::ConferenceList.front().Number;
    for (const msgbase::ConferenceEntry& entry : msgbase::ConferenceList)
      number = std::min<int>(number, entry.Number);
  }
  msgbase::ReadConference(number);
  session::LoadConference(number);
  util::CheckFileError();
}

void Greet() {
  using terminal::SendLine;
  const config::SettingsRecord& s = config::Settings;
  terminal::SetForeground(s.ColorMain);
  terminal::SendText("Welcome ");
  terminal::SetForeground(s.ColorHigh);
  terminal::SendText(host::Drop.UserName);
  terminal::SetForeground(s.ColorMain);
  SendLine(", to VOREK!  (0.45c)");
  terminal::NewLine();
  terminal::SetForeground(s.ColorMain);
  if (!Session.DropFileGiven) SendLine("Command Line Initiation.");
  SendLine("There are " + util::FormatThousands(static_cast<std::int32_t>(msgbase::ConferenceList.size())) +
           " Message Conferences available to you.");
  EndWithoutConferences();
  session::RequireAnsi();
  terminal::NewLine();
  terminal::SendText("Do you wish to continue with FULL COLOR? ");
  Session.FullColor = terminal::AskYesNo(true);
}

// A replace that was killed half-way leaves its hidden temporary behind:
// ours (by their name alone) that are older than an hour are removed from
// the directories where files are replaced whole.
void RemoveStaleTemporaries() {
  constexpr int AnHour = 3600;
  std::vector<std::string> directories = {".", config::Settings.WorkDirectory, config::Settings.CommonDirectory,
                                          config::Settings.CommonDirectory + "\\ZOTUSER.BIO"};
  if (Session.DropFileGiven) {
    const std::string& drop = Argument(1);
    auto separator = drop.find_last_of("\\/");
    if (separator != std::string::npos) directories.push_back(drop.substr(0, separator + 1));
  }
  for (const std::string& directory : directories) platform::RemoveStaleTemporaries(directory, AnHour);
  // A node killed while it sent or took a packet leaves its directory
  // ("QWK.N<node>.xxxxxx", "REP.N<node>.xxxxxx") behind: gone once it is an
  // hour old and no session runs on that node.
  for (const char* prefix : {"QWK.N", "REP.N"})
    for (const std::string& name : platform::OldDirectories(config::Settings.WorkDirectory, prefix, AnHour)) {
      const std::string lock = NodeLockPath(std::atoi(name.c_str() + 5));
      if (platform::LifeLockHolder(lock) != 0 && !platform::OwnLifeLock(lock)) continue;
      std::string path = config::Settings.WorkDirectory + "\\" + name;
      platform::DosError error = platform::RemoveDirectoryTree(path);
      if (error != platform::DosOk)
        LogLine(host::Drop.NodeNumber, " " + platform::FailureText(error, "cannot remove " + path), true);
    }
}

// INDEX: every conference of the board brought into the search index,
// with its progress on the terminal (a line each conference when the
// output is not one), then the end: 0 when it is up to date, 1 when not.
[[noreturn]] void RefreshSearchIndexAndEnd() {
  platform::InstallHangupHandlers();
  // The start-up's lines (configuration found, directories proved) said
  // nothing wrong: the progress is what the sysop wants to see.
  terminal::ReleaseLocalLines(terminal::LocalLineTarget::Nowhere);
  const bool terminal = platform::IsTerminal(platform::Channel::StdOut);
  auto say = [](const std::string& text) { platform::WriteChannel(platform::Channel::StdOut, text); };
  const std::string path = msgbase::SearchIndexPath();
  if (path.empty()) {
    platform::WriteChannel(platform::Channel::StdErr, "vorek: the search index is turned off (search.index=OFF)\n");
    util::EndProgram(1);
  }
  say(std::string(Session.IndexRebuild ? "Building" : "Bringing up to date") + " the search index " +
      platform::ResolvePath(path) + "\n");
  const long long started = platform::MonotonicMilliseconds();
  std::int32_t lastConference = 0;
  auto megabytes = [](std::uint64_t bytes) { return util::RealText(static_cast<double>(bytes) / 1e6, 1) + " MB"; };
  msgbase::IndexBuildReport report = msgbase::RefreshWholeIndex(
      Session.IndexRebuild,
      [&](const msgbase::IndexProgress& p) {
        const std::string line = "Conference " + util::IntText(p.Conference) + " of " + util::IntText(p.Conferences) +
                                 ": " + util::FormatThousands(static_cast<std::int32_t>(p.Done)) + " of " +
                                 util::FormatThousands(static_cast<std::int32_t>(p.Total)) + " messages, " +
                                 megabytes(p.TextBytes) + " of text indexed";
        if (terminal) say("\r" + line + "\x1b[K");
        else if (p.Done == p.Total && p.Conference != lastConference) say(line + "\n");
        if (p.Done == p.Total) lastConference = p.Conference;
      },
      []() { return platform::HangupSignalled(); });
  if (terminal) say("\n");
  const double seconds = static_cast<double>(platform::MonotonicMilliseconds() - started) / 1000.0;
  if (!report.Ok) {
    platform::WriteChannel(platform::Channel::StdErr, "vorek: " + report.Failure + "\n");
    LogLine(host::Drop.NodeNumber, " Search index refresh failed: " + report.Failure, true);
    util::EndProgram(1);
  }
  say(std::string(report.Rebuilt ? "Built afresh: " : "Up to date: ") +
      util::FormatThousands(static_cast<std::int32_t>(std::min<std::uint64_t>(report.Messages, 0x7FFFFFFF))) +
      " messages indexed (" + megabytes(report.TextBytes) + " of text) in " + util::RealText(seconds, 1) + " s\n");
  util::EndProgram(0);
}

void StartSession() {
  ReadCommandWords();
  terminal::SetTextColor(15);
  if (util::UpperCase(Argument(1)) == "INFO") {
    terminal::LocalLine(ReleaseLine);
    util::EndProgram(0);
  }
  terminal::SetSessionClock(util::SecondsSinceMidnight(), 3600);

  if ((Argument(1).empty() && Session.Arguments.size() < 2) || util::UpperCase(Argument(1)) == "INDEX") {
    terminal::Term.LocalMode = true;
    Session.DropFileGiven = false;
  } else {
    Session.DropFileGiven = true;
    LoadDropFileOrEnd();
    for (const std::string& line : config::ReadNodeFile(true)) terminal::LocalLine(line);
    if (host::Drop.AnsiFlag != "TRUE") terminal::ToggleAnsi();
    terminal::Term.LocalMode = host::Drop.BaudRate == 0;
    // The product wraps at 16 bits before it is added, as the host's does.
    auto extra = static_cast<std::int32_t>((60u * host::Drop.ExtraMinutes) & 0xFFFFu);
    terminal::SetSessionClock(host::Drop.SessionStart,
                              static_cast<std::int32_t>(static_cast<std::uint32_t>(host::Drop.SecondsAllowed) +
                                                        static_cast<std::uint32_t>(extra)));
  }
  ConfigureNode();
  if (Session.IndexOnly) RefreshSearchIndexAndEnd();
  TakeNodeOrEnd();

  util::ProperName(host::Drop.UserName);
  util::ProperName(host::Drop.FirstName);

  OpenCallersPort();
  StartLocalSide();
  if (terminal::Term.LocalMode && !Session.ScanOnly) {
    // The sysop's keys: his terminal, or whatever stands on standard input
    // (a script, /dev/null); when it ends, so does the session.
    if (!terminal::LocalConsoleShown()) terminal::ReadLocalKeysFromInput();
    terminal::Term.LocalInputEndsSession = true;
  }
  ChooseCallerCharset();
  if (Session.DropFileGiven) session::ShowStatusLine();
  if (terminal::SerialPort.FossilActive) {
    terminal::LocalLine(" \xFE FOSSIL Allowed;  Level " + std::to_string(terminal::SerialPort.FossilLevel) +
                        " detected.");
    terminal::LocalLine(" \xFE FOSSIL Initialized: " + terminal::SerialPort.FossilIdText);
  }

  // From here on every end of the program runs the shutdown procedure.
  Session.ShutdownRegistered = true;
  platform::InstallHangupHandlers();
  RemoveStaleTemporaries();

  terminal::SetForeground(3);
  TakeDoorReturn();
  terminal::SetForeground(15);

  // The saved index is only a hint: it is taken when the record there is
  // still the caller's, else his profile is found as at any start.
  if (!Session.DoorPending || !users::ReloadProfile(Session.ResumeProfileIndex, host::Drop.UserName))
    users::LocateProfile(host::Drop.UserName);
  users::UserProfile& profile = users::Profiles.CurrentProfile;
  profile.LastOn = util::PackedNow();

  if (Session.ScanOnly) {
    terminal::SetForeground(config::Settings.ColorMain);
    terminal::SendLine("This system proudly operates the Vorek! [0.45c]");
    terminal::NewLine();
    terminal::SetForeground(config::Settings.ColorMain);
    msgbase::LoadConferenceList(profile.ConfSortByName);
    util::CheckFileError();
    if (Session.SearchOnly) {
      reader::SearchFromCommandLine(
          Session.SearchQuery,
          Session.SearchIn == 0 ? reader::SearchIn::Headers : Session.SearchIn == 1 ? reader::SearchIn::Text
                                                                                    : reader::SearchIn::Both,
          Session.SearchNewest ? reader::SearchOrder::Newest : reader::SearchOrder::Best);
      util::EndProgram(0);
    }
    reader::ScanPersonalMail();
    reader::ReadPersonalMail();
    if (profile.ScanRuns < 0xFFFF) ++profile.ScanRuns;
    util::EndProgram(0);
  }
  terminal::NewLine();
  ++profile.Sessions;
  msgbase::LoadConferenceList(profile.ConfSortByName);
  util::CheckFileError();

  // Back from a door the caller goes straight on, with the colours he chose
  // and the ANSI he answered for at the first start.
  if (!Session.DoorPending) Greet();
  else session::RequireAnsi();
  EndWithoutConferences();
  Session.DoorPending = false;
  if (!Session.FullColor) config::UseMonochromePalette();
  EnterStartingConference();
  if (!terminal::Term.SessionEnded) MainMenu();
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
  if (Session.ShutdownRegistered) {
    const bool shown = terminal::LocalConsoleShown();
    exitCode = RunShutdown(exitCode, fatal);
    terminal::CloseCallerSide();
    terminal::StopLocalConsole();
    terminal::EndLocalLines();
    // What ended the session in failure is said where the sysop looks, not
    // only in the log: below the console's last screen, or on standard
    // error, unless that is the caller's line.
    if (fatal && !fatal->What.empty() && (shown || PlainLinesTarget() == terminal::LocalLineTarget::StdErr))
      platform::WriteChannel(platform::Channel::StdErr, "vorek: " + fatal->What + "\n");
    return exitCode;
  }
  if (fatal) {
    if (!fatal->What.empty()) terminal::LocalLine(" \xFE " + fatal->What);
    terminal::LocalLine("Runtime error " + std::to_string(fatal->ErrorNumber) + " at " +
                        util::AddressText(fatal->Address) + ".");
    LogLine(host::Drop.NodeNumber, " Start-up failed: " + fatal->What, true);
    exitCode = fatal->ErrorNumber;
  }
  // A start-up that failed before the local screen was set up: what it said
  // goes where the sysop looks, never to the caller's line (a request such
  // as INFO answers on standard output).
  if (exitCode != 0 && terminal::LocalLinesHeld()) terminal::ReleaseLocalLines(PlainLinesTarget());
  terminal::CloseCallerSide();
  terminal::StopLocalConsole();
  terminal::EndLocalLines();
  return exitCode;
}

}  // namespace session
