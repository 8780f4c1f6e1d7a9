// Message entry.
#include "writer/message_entry.h"

#include <algorithm>

#include "conferences/conference_selection.h"
#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/conferences.h"
#include "msgbase/message_base.h"
#include "msgbase/message_text.h"
#include "msgbase/origin_address.h"
#include "msgbase/store_message.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "session/error_log.h"
#include "terminal/prompts.h"
#include "terminal/shown_text.h"
#include "terminal/terminal.h"
#include "users/profile_file.h"
#include "util/dates.h"
#include "util/program_end.h"
#include "util/text.h"
#include "writer/editor.h"
#include "writer/quote_box.h"
#include "writer/quote_store.h"
#include "session/session_state.h"
#include "session/session_screens.h"

namespace writer {

namespace {

using namespace terminal;

// Shorthands for the global settings and the caller's profile.
const config::SettingsRecord& S() { return config::Settings; }
users::UserProfile& Profile() { return users::Profiles.CurrentProfile; }

// These are the two addressees that only a sysop may write to; To is compared with them after
// ProperName.
constexpr const char* AllSysops = "Vorek Sysop";
constexpr const char* AllUsers = "Vorek *";

void ConferenceLine(int number, const std::string& name) {
  SetForeground(S().ColorText);
  SendLine("Conference: " + util::IntText(number) + " \"" + name + "\"");
}

// Edit a field in place: the cursor goes back to where the field starts.
void ShowField(const std::string& value) {
  SetBackground(0);
  RestoreCursor();
  ClearToEndOfLine();
  SetForeground(S().ColorSpec);
  SendLine(value);
}

// The header form, steps to and including the confirmation. False when the
// caller abandoned the message on the way.
bool HeaderForm(msgbase::MessageHeader& h, bool reply, const std::string& conferenceName) {
  const msgbase::MessageHeader& current = msgbase::MessageBase.CurrentHeader;
  const std::string& alias = Profile().Alias;
  // The whole form repeats until the caller confirms it. Each pass starts again from the reply
  // defaults, not from the last answers.
  for (;;) {
    PromptArea();
    ConferenceLine(h.ConferenceNumber, conferenceName);

    SetForeground(S().ColorText);
    SendText("To Who  : ");
    SaveCursor();
    std::string to = reply ? current.From : std::string();
    for (;;) {
      RestoreCursor();
      InputTextMixed(to, 30, false);
      util::ProperName(to);
      // A restricted addressee sends the caller back to the same field. Once the session has
      // ended, the check is skipped and the loop is left.
      if ((to == AllSysops || to == AllUsers) && !session::IsSysop() && !Term.SessionEnded) {
        SetForeground(S().ColorProb);
        SetBackground(0);
        NewLine();
        SendText("Only a Sysop can send a message to that person.");
        PressEnter();
        continue;
      }
      break;
    }
    SetBackground(0);
    // An empty To abandons a reply or an ended session; a new message goes to "All".
    if (to.empty()) {
      if (reply || Term.SessionEnded) return false;
      to = "All";
    }
    h.To = to;
    h.OrgTo = to;
    ShowField(to);

    SetForeground(S().ColorText);
    SendText("From Who: ");
    SaveCursor();
    // Alias conferences post under the alias, others under the drop-file name. A current message
    // addressed to the caller's alias keeps the alias anyway. Only a sysop may change From.
    std::string from = msgbase::ConferenceIsAlias(h.ConferenceNumber) ? alias : host::Drop.UserName;
    if (!alias.empty() && alias == current.To) from = alias;
    if (session::IsSysop()) InputTextMixed(from, 30, false);
    util::ProperName(from);
    h.From = from;
    ShowField(from);

    SetForeground(S().ColorText);
    SendText("Subject : ");
    SaveCursor();
    std::string subject = reply ? ReplySubject(current.Subject) : std::string();
    // ReplySubject may give 40 characters, but the field takes 30. An empty subject abandons the
    // message.
    subject = subject.substr(0, 30);
    InputTextMixed(subject, 30, false);
    SetBackground(0);
    RestoreCursor();
    ClearToEndOfLine();
    if (subject.empty()) return false;
    SetForeground(S().ColorSpec);
    SendLine(subject);
    h.Subject = subject;

    SetForeground(S().ColorText);
    SendText("Private.......: ");
    // A message to everyone cannot be private; otherwise the current message's flag is the default
    // answer.
    if (to == "All" || to == AllUsers) {
      h.Private = false;
      SendLine(YesNoText(false));
    } else {
      h.Private = AskYesNo(current.Private);
    }

    // These flags are set afresh on each pass, so a second pass does not keep a netmail or route
    // answer from the first.
    h.Netmail = h.MsgSent = h.Received = false;
    h.NetRoute.clear();
    h.ThreadMsg = reply;
    h.OriginalNumber = reply ? current.MessageNumber : 0;

    if (msgbase::ConferenceIsNetmail(h.ConferenceNumber)) {
      SetForeground(S().ColorText);
      SendText("Send Netmail..: ");
      h.Netmail = AskYesNo(current.Netmail);
      // Routing is offered only for netmail, and only when the conference allows routes or the
      // circuit-net setting is on. The default route is what OriginAddress finds in the current
      // message's text.
      if (h.Netmail && (msgbase::ConferenceAllowsRoute(h.ConferenceNumber) || S().UseCircuitNet)) {
        SetForeground(S().ColorText);
        SendText("Route Message.: ");
        if (AskYesNo(false)) {
          SetForeground(S().ColorText);
          SendText("Route Msg To..: ");
          std::string route = msgbase::OriginAddress(msgbase::MessageText.Lines).substr(0, 16);
          SaveCursor();
          InputText(route, 15, false);
          ShowField(route);
          h.NetRoute = route;
        }
      }
    }

    NewLine();
    NewLine();
    // The saved position lets the Continue question below overwrite this one. An ended session
    // counts as confirmed and reaches that question.
    SaveCursor();
    SetForeground(S().ColorProb);
    SendText("Is the above information correct? ");
    if (Term.SessionEnded || AskYesNo(true)) break;
  }
  RestoreCursor();
  ClearToEndOfLine();
  SetForeground(S().ColorText);
  SendText("Continue with this message? [N=Abort Msg] : ");
  // No here abandons the message, as does an empty To or subject above.
  return AskYesNo(true);
}

std::string ChooseTagline() {
  const users::UserProfile& p = Profile();
  NewLine();
  SendLine("Note: Taglines can be changed in the Personal Info Menu.");
  SendLine("      <Ctrl-P> from the message reader, or <P> from the VOREK main menu.");
  NewLine();
  for (std::size_t i = 0; i < p.Tagline.size(); ++i)
    SendLine("<" + util::IntText(static_cast<std::int32_t>(i + 1)) + "> \"" + p.Tagline[i] + "\"");
  SendLine("<S> Select tagline from file... (Edit this file from Personal Info Menu)");
  SendLine("<M> Make a different Tagline.");
  SendLine("<Q> No tagline.");
  NewLine();
  std::uint8_t key = 0;
  // This waits until one of the hot keys is pressed; an ended session leaves key 0 and no tagline.
  while (key == 0 && !Term.SessionEnded) {
    WaitForKey();
    key = GetHotKey("12345MQS");
  }
  std::string tagline;
  if (key >= '1' && key <= '5') {
    // Keys 1 to 5 pick a stored tagline, cut to 50 characters.
    tagline = p.Tagline[static_cast<std::size_t>(key - '1')].substr(0, 50);
  } else if (key == 'S') {
    // SelectTagline fills ChosenTagline. Both it and QuoteStore are emptied first, so nothing left
    // over from before is taken.
    QuoteStore.clear();
    ChosenTagline.clear();
    SelectTagline();
    tagline = ChosenTagline;
  } else if (key == 'M') {
    SendText("Enter a tagline: ");
    InputTextMixed(tagline, 49, false);
    // A tagline made here is also added to the profile's list.
    if (!tagline.empty()) users::AppendTagline(tagline);
    SetBackground(0);
  }
  return tagline;
}

bool RepliedIsTheCallers(const msgbase::MessageHeader& replied) {
  const users::UserProfile& p = Profile();
  // True for sysops, or for a message addressed to the caller's name, non-empty alias or group.
  return session::IsSysop() || replied.To == p.Name || (!p.Alias.empty() && replied.To == p.Alias) || replied.To == p.Group;
}

void OfferToDeleteReplied(std::int32_t position) {
  msgbase::MessageHeader& replied = msgbase::MessageBase.CurrentHeader;
  // The offer is made only for a message the caller may claim, and No is the default answer.
  if (!RepliedIsTheCallers(replied)) return;
  ClearScreen();
  SendLine("Message statistics: ");
  SendLine("  TO  : " + ShownField(replied.To));
  SendLine("  FROM: " + ShownField(replied.From));
  SendLine("  SUBJ: " + ShownField(replied.Subject));
  SendText("Delete original message? ");
  if (!AskYesNo(false)) return;
  // A position outside 1..HeaderCount is skipped without a word; otherwise the in-memory header is
  // flagged and written back at that position.
  if (position < 1 || static_cast<std::uint32_t>(position) > msgbase::HeaderCount()) return;
  replied.Deleted = true;
  msgbase::WriteHeader(position);
}


std::string TwoDigitsOf(int n) { return util::TwoDigits(util::IntText(n)); }

}  // namespace

// The work directory's file that keeps the text of a message that could not
// be stored: node, caller, conference and time in its name; an existing
// file is never overwritten.
std::string KeepUnstoredText(const std::string& workFile, int conference) {
  // For example, node 3, user 12 and conference 5 give UNSTORED.N3.U12.C5. in the work directory,
  // followed by year, month, day, a dash, and hour, minute, second.
  platform::LocalDateTime t = platform::Now();
  std::string stem = S().WorkDirectory + "\\UNSTORED.N" + util::IntText(host::Drop.NodeNumber) + ".U" +
                     util::IntText(host::Drop.UserNumber) + ".C" + util::IntText(conference) + "." +
                     util::IntText(t.Year) + TwoDigitsOf(t.Month) + TwoDigitsOf(t.Day) + "-" + TwoDigitsOf(t.Hour) +
                     TwoDigitsOf(t.Minute) + TwoDigitsOf(t.Second);
  // A taken name moves on to the same stem with -2, -3 and so on up to -99; any other error stops
  // at once.
  for (int attempt = 1; attempt < 100; ++attempt) {
    std::string name = attempt == 1 ? stem : stem + "-" + util::IntText(attempt);
    platform::DosError error = platform::MoveFileNoReplace(workFile, name);
    if (error == platform::DosOk) return name;
    if (error != platform::DosFileExists) break;
  }
  // It stays where it is (the next message's packing would overwrite it,
  // but not before the sysop is told); a file that is not there is kept
  // nowhere, and nobody is told otherwise.
  return platform::PathExists(workFile) ? workFile : std::string();
}

namespace {

// A message that was not stored: the caller is told in plain words, the
// text is kept, and the sysop's log says where and why.
void ReportUnstoredMessage(int conference, const std::string& workFile, const msgbase::StoreResult& result) {
  // The text is kept first, so the log and the caller can say where it went.
  std::string kept = KeepUnstoredText(workFile, conference);
  util::ClearFileError();
  session::LogLine(host::Drop.NodeNumber,
                   " Message from " + host::Drop.UserName + " not stored in conference " + util::IntText(conference) +
                       ": " + result.Cause + (kept.empty() ? "; its text is lost (" + workFile + " is gone)" : "; text kept in " + kept),
                   true);
  NewLine();
  SetForeground(S().ColorProb);
  // A full conference, or one out of message numbers, needs the sysop; other causes are shown as
  // the store gave them.
  if (result.Outcome == msgbase::StoreOutcome::Full || result.Outcome == msgbase::StoreOutcome::NumbersUsedUp) {
    SendLine("This conference is full; the sysop must purge it.");
  } else {
    SendLine("Sorry, your message could not be stored: " + result.Cause + ".");
  }
  SendLine(kept.empty() ? "Sorry, your text could not be kept either." : "Your text has been kept for the sysop.");
  PressEnter();
}

}  // namespace

// EnterMessage calls this only after the store succeeded. MessagesLeft is raised only when the
// host user record is loaded.
void CountStoredMessage(std::int16_t conference, std::int32_t number) {
  // Only a message that is in the base counts as one the caller left.
  if (users::Profiles.HostUserLoaded) ++msgbase::MessageBase.CurrentHostUser.MessagesLeft;
  Profile().LastPost = util::PackedNow();
  // The menu's high number and the conference list follow the base.
  for (msgbase::ConferenceEntry& entry : msgbase::ConferenceList)
    if (entry.Number == conference) entry.LastMessageNumber = std::max(entry.LastMessageNumber, number);
  // max keeps a higher number already known from being lowered.
  if (conference == msgbase::CurrentConferenceInfo.Number)
    msgbase::CurrentConferenceInfo.HighMessage = std::max(msgbase::CurrentConferenceInfo.HighMessage, number);
}

bool HasCallersText(const std::string& textFile) {
  std::vector<std::string> lines;
  // An unreadable file counts as having text, so the message is not aborted as empty.
  if (platform::ReadTextFile(textFile, lines) != platform::DosOk) return true;  // the store tells what is wrong
  for (const std::string& line : lines) {
    // The notice lines CreateTextWorkFile writes do not count; any other line with a non-blank
    // does, quote lines included.
    if (line.compare(0, 8, "VOREK:: ") == 0) continue;
    if (line.find_first_not_of(' ') != std::string::npos) return true;
  }
  return false;
}

std::string TextWorkFileName() {
  // There is one work file per node, named by node number, so nodes entering messages at the same
  // time do not share it.
  return S().WorkDirectory + "\\MESSAGE." + util::FormatThousands(host::Drop.NodeNumber);
}

std::string SegmentWorkFileName() {
  return S().WorkDirectory + "\\MSGDAT." + util::FormatThousands(host::Drop.NodeNumber);
}

std::string ReplySubject(const std::string& subject) {
  // A subject already starting with "Re:" is kept as it is; otherwise "Hello" becomes "Re: Hello",
  // cut to 40 characters.
  if (subject.compare(0, 3, "Re:") == 0) return subject;
  return ("Re: " + subject).substr(0, 40);
}

std::string PlainQuoteLine(const std::string& from, const std::string& line) {
  // The author's name goes through util::CapitalsOf before "> ".
  return util::CapitalsOf(from) + "> " + line;
}

std::string BoxTopLine(const std::string& from, const std::string& dateTime) {
  // The rule fills out the top line: a 10-character name leaves 25 fill characters, and a name of
  // 35 or more leaves none.
  int rule = 35 - static_cast<int>(from.size());
  return " \xD5\xCD\xB5\x9F" "rom: " + from + "\xC6" + std::string(static_cast<std::size_t>(rule > 0 ? rule : 0), '\xCD') +
         "\xB5\xE7" "ime: " + dateTime + "\xC6\xCD\xBB";
}

// The text is padded to 70, the width of the bottom line's rule.
std::string BoxLine(const std::string& line) { return " \xB3" + util::PadRight(line, 70) + "\xBA"; }

std::string BoxBottomLine() { return " \xC0" + std::string(70, '\xC4') + "\xBD"; }

std::string IdentificationLine(const std::string& tagline) {
  // The site code is cut to 7 characters; a tagline follows after "| " only when there is one.
  std::string line = " * VOREK 0.45c [" + S().SiteCode.substr(0, 7) + "] ";
  if (!tagline.empty()) line += "| " + tagline;
  return line;
}

int CreateTextWorkFile(const msgbase::MessageHeader& h, bool reply) {
  std::vector<std::string> lines;
  // Notices for private, routed, all-sysops and all-users messages come first, and a private or
  // routed message gets a blank line after them.
  if (h.Private) lines.emplace_back("VOREK:: This is a PRIVATE message.");
  if (!h.NetRoute.empty()) lines.push_back("VOREK:: Message Routed to: " + h.NetRoute);
  if (h.To == AllSysops) lines.emplace_back("VOREK:: This is a message to ALL SYSOPs.");
  if (h.To == AllUsers) lines.emplace_back("VOREK:: This is a message to ALL USERS.");
  if (h.Private || !h.NetRoute.empty()) lines.emplace_back();
  // The caller's first words go on a line of their own, below the notices.
  if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
  int error = platform::WriteTextFile(TextWorkFileName(), lines);
  // WrapLinesForQuote runs only for a reply, after the file is written; the write's error is what
  // is returned.
  if (reply) WrapLinesForQuote();
  return error;
}

void AppendQuotes(const msgbase::MessageHeader& replied) {
  std::string text;
  bool any = false;
  for (QuoteLine& line : QuoteStore) {
    if (!line.Selected) continue;
    // Each selected line is used once: clearing the flag keeps the next editor round from
    // appending it again.
    line.Selected = false;
    if (QuoteBoxMode) {
      // In box mode the top line goes in once, before the first quote; every line ends in CR LF.
      if (!any) text += BoxTopLine(replied.From, replied.DateTime) + "\r\n";
      text += BoxLine(line.Text) + "\r\n";
    } else {
      text += PlainQuoteLine(replied.From, line.Text) + "\r\n";
    }
    any = true;
  }
  // With nothing selected, the file is left as it was.
  if (!any) return;
  // The box or the quotes end with an empty line: the caller's first words
  // go there, not onto the last quote line.
  text += QuoteBoxMode ? BoxBottomLine() + "\r\n\r\n" : "\r\n";
  platform::AppendToFile(TextWorkFileName(), text, true);
}

int BuildSegmentFile(const std::string& textFile, const std::string& segmentFile, const std::string& tagline) {
  platform::DosError error = platform::DeleteFile(segmentFile);
  // An old segment file that cannot be deleted ends the program; one that is not there is fine.
  if (error != platform::DosOk && error != platform::DosFileNotFound) util::RaiseFatal(error, platform::FailureText(error, "cannot delete " + segmentFile));
  std::vector<std::string> lines;
  error = platform::ReadTextFile(textFile, lines);
  // An unreadable text file returns its error, and no segment file is made.
  if (error != platform::DosOk) return error;
  msgbase::SegmentPacker packer;
  msgbase::StartPacking(packer, segmentFile);
  // The caller's lines go in first, then "---", the identification line, and the id and city lines
  // when they are set.
  for (const std::string& line : lines) msgbase::PackLine(packer, line);
  msgbase::PackLine(packer, "---");
  msgbase::PackLine(packer, IdentificationLine(tagline));
  if (!S().BbsIdCode.empty()) msgbase::PackLine(packer, " * BBS DCode: " + S().BbsIdCode);
  if (!S().BbsCityState.empty()) msgbase::PackLine(packer, " * " + S().BbsCityState);
  msgbase::FinishPacking(packer);
  // From here on, the segment file is the only copy of the text, which is why an unstored message
  // keeps that file.
  platform::DeleteFile(textFile);
  return platform::DosOk;
}

void EnterMessage(bool reply, std::int32_t repliedPosition, void (*drawReaderFrame)(bool personal)) {
  const msgbase::CurrentConferenceState& cur = msgbase::CurrentConferenceInfo;
  // Quotes left over from an earlier message are dropped.
  QuoteStore.clear();
  PromptArea();
  std::string conferenceName = msgbase::MessageBase.CurrentConference.Name;
  msgbase::MessageHeader h;
  h.ConferenceNumber = cur.Number;

  // An alias conference without an alias ends here, before any question.
  if (msgbase::ConferenceIsAlias(cur.Number) && Profile().Alias.empty()) {
    SendLine("You must first select an alias to post in this message area.");
    SendLine("Please visit the <P>ersonal Infomation menu from the VOREK main menu.");
    PressEnter();
    return;
  }
  // Only a non-alias conference may be swapped. After the picker, the screen frame and, through
  // the callback, the reader's frame are drawn again.
  if (!msgbase::ConferenceIsAlias(cur.Number)) {
    SetForeground(S().ColorText);
    SendText("Put message into this conference? ");
    if (!AskYesNo(true) && !Term.SessionEnded) {
      h.ConferenceNumber = static_cast<std::int16_t>(conferences::SelectConference(cur.Number));
      conferenceName = conferences::PickedConferenceName;
      session::DrawScreenFrame();
      drawReaderFrame(false);
    }
  }
  if (Term.SessionEnded) return;
  if (msgbase::ConferenceIsReadOnly(h.ConferenceNumber)) {
    PromptArea();
    ConferenceLine(h.ConferenceNumber, conferenceName);
    SendLine("This conference is flagged <<READ-ONLY>>.");
    PressEnter();
    return;
  }
  // Before a word is typed: a conference whose files may not be written
  // would lose the message at the end.
  if (auto problem = msgbase::UnwritableMessageFile(msgbase::ConferenceBasePath(h.ConferenceNumber))) {
    PromptArea();
    ConferenceLine(h.ConferenceNumber, conferenceName);
    SendLine("This conference cannot take messages at the moment.");
    SendLine("The sysop has been told.");
    // The cause goes to the sysop's log, not to the caller.
    session::LogLine(host::Drop.NodeNumber, " Conference " + std::to_string(h.ConferenceNumber) + ": " + *problem, true);
    PressEnter();
    return;
  }
  if (!HeaderForm(h, reply, conferenceName)) return;

  // This copies the header the reader shows, taken before the quote box and editor run; its From
  // and DateTime head the quotes.
  const msgbase::MessageHeader replied = msgbase::MessageBase.CurrentHeader;
  CreateTextWorkFile(h, reply);
  for (;;) {
    // Each round runs the quote box, appends the chosen quotes to the work file, then runs the
    // editor on that same file. A non-zero mode after the editor starts another round without
    // asking.
    std::uint8_t mode = reply ? ReplyMode : NewMessageMode;
    RunQuoteBox(h.ConferenceNumber);
    AppendQuotes(replied);
    RunEditor(h, TextWorkFileName(), mode);
    ClearScreen();
    SetForeground(S().ColorHigh);
    if (Term.SessionEnded) return;
    if (mode != 0) continue;
    SendText(reply ? "Quote a new segment, and/or continue editing message? " : "Continue editing message? ");
    if (!AskYesNo(true)) break;
  }
  SendText("Save Message to Message Base? [N = Abort Msg] ");
  if (!AskYesNo(true)) {
    // Aborting a reply drops its quotes.
    if (reply) QuoteStore.clear();
    return;
  }
  if (!HasCallersText(TextWorkFileName())) {
    // Nothing but blanks and VOREK's own notices: no message to store.
    SetForeground(S().ColorProb);
    SendLine("Message aborted.");
    PressEnter();
    if (reply) QuoteStore.clear();
    return;
  }
  // The tagline is asked for only when the message has text.
  std::string tagline = ChooseTagline();
  msgbase::StoreResult stored;
  platform::DosError built = BuildSegmentFile(TextWorkFileName(), SegmentWorkFileName(), tagline);
  if (built == platform::DosOk) {
    bool told = false;
    // told is captured by reference, so its value carries from one wait to the next.
    stored = msgbase::StoreMessage(SegmentWorkFileName(), h, repliedPosition,
                                   [&told](int waitedMs) { return WaitForAnotherNode(waitedMs, told, "Waiting for another node..."); });
  } else {
    // A build failure becomes a store failure naming the text file, so the report below treats
    // both alike.
    stored.Error = built;
    stored.Cause = "cannot read the message's text file " + TextWorkFileName();
  }
  if (stored.Stored()) {
    CountStoredMessage(h.ConferenceNumber, stored.MessageNumber);
  } else {
    // The file that still holds the text is kept: the segment file once it was built (a successful
    // build deletes the text file), otherwise the text file.
    ReportUnstoredMessage(h.ConferenceNumber, built == platform::DosOk ? SegmentWorkFileName() : TextWorkFileName(),
                          stored);
  }
  SetForeground(S().ColorMain);
  // After a reply, the caller is offered the deletion of the replied message, and its quotes are
  // dropped.
  if (reply) OfferToDeleteReplied(repliedPosition);
  if (reply) QuoteStore.clear();
}

}  // namespace writer
