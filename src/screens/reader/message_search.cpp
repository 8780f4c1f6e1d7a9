// Message search over the message base files, read in large blocks.
#include "reader/message_search.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/conferences.h"
#include "msgbase/message_base.h"
#include "msgbase/records.h"
#include "platform/dos_files.h"
#include "platform/process.h"
#include "session/conference_loading.h"
#include "session/error_log.h"
#include "session/help_files.h"
#include "session/session_screens.h"
#include "session/session_state.h"
#include "terminal/linux_serial.h"
#include "terminal/prompts.h"
#include "terminal/shown_text.h"
#include "terminal/terminal.h"
#include "util/byte_codec.h"
#include "util/text.h"
#include "util/text_search.h"

namespace reader {

namespace {

using namespace terminal;
using msgbase::HeaderAt::From;
using msgbase::HeaderAt::Subject;
using msgbase::HeaderAt::To;

const config::SettingsRecord& S() { return config::Settings; }

constexpr std::size_t HeaderBlock = 512;           // headers per read
constexpr std::size_t TextWindowSegments = 2048;   // 256 KB of .DAT per read: it stays in the cache for the copy out
constexpr std::size_t HeaderSize = msgbase::MessageHeader::Size;
constexpr std::size_t SegmentSize = msgbase::TextSegment::Size;

std::string_view Field(const std::byte* header, std::size_t at, std::size_t capacity) {
  auto length = std::min<std::size_t>(static_cast<std::uint8_t>(header[at]), capacity);
  return {reinterpret_cast<const char*>(header + at + 1), length};
}

bool InHeader(const std::byte* header, std::string_view term) {
  return util::ContainsFolded(Field(header, From, 30), term) || util::ContainsFolded(Field(header, To, 30), term) ||
         util::ContainsFolded(Field(header, Subject, 40), term);
}

// The part of .DAT a conference's search has in memory.
struct TextWindow {
  platform::FileHandle File;
  std::vector<std::byte> Bytes;
  std::uint32_t First = 0, Count = 0;
  bool Open = false;

  // The text of segments [first, first + count), joined: each segment's
  // used bytes, so that a word split across two segments is whole.
  std::string_view Gather(std::uint32_t first, std::uint32_t count) {
    if (!Open) return {};
    if (first < First || first + count > First + Count) {
      std::size_t want = std::max<std::size_t>(count, TextWindowSegments);
      Bytes.resize(want * SegmentSize);
      std::size_t got = 0;
      platform::DosError error =
          platform::ReadSomeAt(File, static_cast<std::uint64_t>(first) * SegmentSize, std::span(Bytes), got);
      if (error != platform::DosOk && Error == platform::DosOk) Error = error;
      First = first;
      Count = static_cast<std::uint32_t>(got / SegmentSize);
    }
    // Every segment's whole payload is copied (a size known here, which
    // compiles to a few wide moves) and the length then set to what it uses.
    if (Text.size() < static_cast<std::size_t>(count) * SegmentSize) Text.resize(static_cast<std::size_t>(count) * SegmentSize);
    std::size_t length = 0;
    for (std::uint32_t s = first; s < first + count && s < First + Count; ++s) {
      const std::byte* segment = Bytes.data() + static_cast<std::size_t>(s - First) * SegmentSize;
      std::memcpy(Text.data() + length, segment + 1, SegmentSize - 1);
      length += std::min<std::size_t>(static_cast<std::uint8_t>(segment[0]), SegmentSize - 1);
    }
    return {Text.data(), length};
  }
  std::vector<char> Text;
  platform::DosError Error = platform::DosOk;  // the first read that failed
};

// Whether a header (not deleted) holds every term where the request looks:
// its From, To or Subject, its text, or either.
bool Matches(const std::byte* h, const std::vector<std::string>& terms, bool headers, bool text, TextWindow& window) {
  bool needText = false;
  for (const std::string& term : terms) {
    if (headers && InHeader(h, term)) continue;
    if (!text) return false;
    needText = true;
  }
  if (!needText) return true;
  std::string_view body = window.Gather(util::ReadU16Le(std::span(h, HeaderSize), msgbase::HeaderAt::StartSeg),
                                        util::ReadU16Le(std::span(h, HeaderSize), msgbase::HeaderAt::NumSegs));
  for (const std::string& term : terms)
    if (!(headers && InHeader(h, term)) && !util::ContainsFolded(body, term)) return false;
  return true;
}

std::vector<std::int16_t> Conferences(const SearchRequest& r) {
  std::vector<std::int16_t> numbers;
  for (const msgbase::ConferenceEntry& entry : msgbase::ConferenceList) {
    if (r.Where == SearchWhere::Conference && entry.Number != r.Conference) continue;
    if (r.Where == SearchWhere::Queue && !msgbase::InReadingQueue(msgbase::MessageBase.CurrentHostUser, entry.Number))
      continue;
    numbers.push_back(entry.Number);
  }
  return numbers;
}

}  // namespace

SearchOutcome SearchMessages(const SearchRequest& request, const std::function<bool(const SearchHit&)>& found,
                             const std::function<bool()>& going) {
  SearchOutcome outcome;
  std::vector<std::string> terms = util::ParseSearchTerms(request.Query);
  if (terms.empty()) return outcome;
  // The longest term is looked for first: it rules out the most.
  std::stable_sort(terms.begin(), terms.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  const bool headers = request.In != SearchIn::Text, text = request.In != SearchIn::Headers;
  std::vector<std::byte> block(HeaderBlock * HeaderSize);
  auto failed = [&outcome](platform::DosError error, const std::string& what) {
    if (outcome.Failure.empty()) outcome.Failure = platform::FailureText(error, what);
  };

  for (std::int16_t conference : Conferences(request)) {
    const std::string base = msgbase::ConferenceBasePath(conference);
    msgbase::SelectMessageBase(base);
    const std::uint32_t count = msgbase::HeaderCount();
    if (count == 0) continue;
    platform::FileHandle ptr;
    platform::DosError error = platform::OpenForReading(base + ".PTR", ptr);
    TextWindow window;
    if (text && error == platform::DosOk) {
      platform::DosError opened = platform::OpenForReading(base + ".DAT", window.File);
      window.Open = opened == platform::DosOk;
      if (!window.Open) failed(opened, "cannot open " + base + ".DAT");
    }
    for (std::uint32_t first = 0; error == platform::DosOk && first < count; first += HeaderBlock) {
      std::size_t got = 0;
      std::size_t want = std::min<std::size_t>(HeaderBlock, count - first);
      error = platform::ReadSomeAt(ptr, static_cast<std::uint64_t>(first) * HeaderSize,
                                   std::span(block).first(want * HeaderSize), got);
      const std::size_t headersRead = got / HeaderSize;
      std::string_view raw(reinterpret_cast<const char*>(block.data()), headersRead * HeaderSize);
      // Headers only: one pass over the block finds the few headers the
      // longest term is in at all.
      const bool skim = headers && !text;
      std::size_t next = skim ? util::FindFolded(raw, terms.front()) : 0;
      for (std::size_t i = 0; i < headersRead && next != std::string_view::npos; ++i) {
        if (skim) {
          if (next >= (i + 1) * HeaderSize) continue;
          next = util::FindFolded(raw, terms.front(), (i + 1) * HeaderSize);
        }
        const std::byte* h = block.data() + i * HeaderSize;
        if (util::ReadBool(std::span(h, HeaderSize), msgbase::HeaderAt::Deleted)) continue;
        if (!Matches(h, terms, headers, text, window)) continue;
        // The reader's rule: private mail only to its sender, its addressee
        // and sysops.
        msgbase::MessageBase.CurrentHeader = msgbase::DecodeHeader(std::span(h, HeaderSize));
        if (!session::MayReadMessage()) continue;
        const msgbase::MessageHeader& header = msgbase::MessageBase.CurrentHeader;
        SearchHit hit{conference, static_cast<std::int32_t>(first + i + 1), header.MessageNumber, header.From,
                      header.To, header.Subject};
        if (!found(hit)) {
          outcome.Stopped = true;
          return outcome;
        }
      }
      if (going && !going()) {
        outcome.Stopped = true;
        return outcome;
      }
      if (got < want * HeaderSize) break;  // the file is shorter than its count said
    }
    if (error != platform::DosOk) failed(error, "cannot read " + base + ".PTR");
    if (window.Error != platform::DosOk) failed(window.Error, "cannot read " + base + ".DAT");
  }
  return outcome;
}

namespace {

// A part of the base the search could not read: said to the caller and
// logged for the sysop.
void TellFailure(const SearchOutcome& outcome) {
  if (outcome.Failure.empty()) return;
  SetForeground(S().ColorProb);
  SendLine("Some messages could not be searched: " + outcome.Failure + ".");
  session::LogLine(host::Drop.NodeNumber, " Search by " + host::Drop.UserName + ": " + outcome.Failure, true);
}

// A key of `keys` (in capitals), Enter giving `standard`.
std::uint8_t ChoiceKey(std::string_view keys, std::uint8_t standard) {
  for (;;) {
    WaitForKey();
    if (Term.SessionEnded) return standard;
    if (!InputWaiting()) continue;
    std::uint8_t key = ReadKey();
    if (key == 13) return standard;
    if (key == 0 && LastKeyWasExtended()) ReadScanCode();
    key = static_cast<std::uint8_t>(std::toupper(key));
    if (keys.find(static_cast<char>(key)) != std::string_view::npos) return key;
  }
}

// Lines of hits a screen holds below the questions.
constexpr std::size_t HitsPerScreen = 20;

// After each screen of hits: "More [Y/n]?" (Enter or Y goes on, N stops);
// false when he wants no more.
bool MoreAfterAScreen(std::size_t listed) {
  if (listed % HitsPerScreen != 0) return true;
  SetForeground(S().ColorMain);
  SendText("More ");
  bool more = AskYesNo(true);
  return more && !Term.SessionEnded;
}

void HitLine(const SearchHit& hit) {
  SetForeground(S().ColorText);
  SendText(util::PadRight(util::IntText(hit.Conference), 5) + util::PadRight("#" + util::IntText(hit.Number), 8));
  SetForeground(S().ColorHigh);
  SendText(util::PadRight(ShownField(hit.From), 22));
  SetForeground(S().ColorMain);
  SendLine(ShownField(hit.Subject));
}

}  // namespace

void SearchScreen(std::int16_t current) {
  msgbase::CurrentConferenceState& cur = msgbase::CurrentConferenceInfo;
  const std::int16_t returnTo = cur.Number;
  const std::int32_t returnPosition = cur.Position;
  DrawTitleBar("Search Messages");
  NewLine();
  NewLine();
  SetForeground(S().ColorText);
  SendLine("Every word must occur; put a phrase in double quotes.");
  SendText("Find: ");
  SearchRequest request;
  InputTextMixed(request.Query, 60, false);
  NewLine();
  if (Term.SessionEnded || util::ParseSearchTerms(request.Query).empty()) return msgbase::ReselectCurrentConference();
  SetForeground(S().ColorText);
  SendText("Where: <C>onference #" + util::IntText(current) + ", your <Q>ueue, <A>ll conferences [A]? ");
  std::uint8_t key = ChoiceKey("CQA", 'A');
  SendLine(key == 'C' ? "Conference" : key == 'Q' ? "Queue" : "All");
  request.Where = key == 'C' ? SearchWhere::Conference : key == 'Q' ? SearchWhere::Queue : SearchWhere::All;
  request.Conference = current;
  SendText("In: <H>eaders (From/To/Subject), <T>ext, <B>oth [B]? ");
  key = ChoiceKey("HTB", 'B');
  SendLine(key == 'H' ? "Headers" : key == 'T' ? "Text" : "Both");
  request.In = key == 'H' ? SearchIn::Headers : key == 'T' ? SearchIn::Text : SearchIn::Both;
  if (Term.SessionEnded) return;
  NewLine();
  SetForeground(S().ColorMain);
  SendLine("Searching, hit <SPACE> to stop.");
  while (InputWaiting()) ReadKey();
  std::vector<FoundMessage> hits;
  bool declined = false;
  SearchOutcome outcome = SearchMessages(
      request,
      [&hits, &declined](const SearchHit& hit) {
        hits.push_back({hit.Conference, hit.Record});
        HitLine(hit);
        // After every line listed, Space stops the search; after a screen
        // of them, the caller says whether he wants more.
        if (ScanInterrupted()) return false;
        declined = !MoreAfterAScreen(hits.size());
        return !declined;
      },
      []() {
        KeepCallerInformed();
        return !ScanInterrupted();
      });
  if (Term.SessionEnded) return;
  NewLine();
  SetForeground(outcome.Stopped ? S().ColorProb : S().ColorMain);
  if (outcome.Stopped && !declined) SendLine("Search stopped.");
  TellFailure(outcome);
  SetForeground(S().ColorSpec);
  SendText(util::IntText(static_cast<std::int32_t>(hits.size())));
  SetForeground(S().ColorMain);
  SendLine(" message(s) found.");
  if (!hits.empty()) {
    SendText("Do you wish to read these messages now? ");
    if (AskYesNo(true)) {
      session::RequireAnsi();
      WalkFoundMessages(hits, "ZOT-SRCH");
    }
  } else {
    PressEnter();
  }
  // Back where he was, his pointers as they were.
  msgbase::ReadConference(returnTo);
  session::LoadConference(returnTo);
  cur.Position = returnPosition;
  msgbase::ReselectCurrentConference();
}

void SearchFromCommandLine(const std::string& query, SearchIn in) {
  SearchRequest request;
  request.Query = query;
  request.In = in;
  request.Where = SearchWhere::All;
  // A script reading standard output gets the hits as plain lines, one a
  // hit: conference, number, from, to and subject, separated by tabs.
  const bool plain = !platform::IsTerminal(platform::Channel::StdOut) && !CallerSideIsStdout();
  SetForeground(S().ColorMain);
  SendLine("Searching for: " + query);
  std::uint32_t count = 0;
  SearchOutcome outcome = SearchMessages(
      request,
      [&count, plain](const SearchHit& hit) {
        ++count;
        HitLine(hit);
        if (plain)
          platform::WriteChannel(platform::Channel::StdOut, util::IntText(hit.Conference) + "\t" +
                                                                util::IntText(hit.Number) + "\t" + hit.From + "\t" +
                                                                hit.To + "\t" + hit.Subject + "\n");
        return !Term.SessionEnded;
      },
      []() { return !Term.SessionEnded; });
  SetForeground(S().ColorMain);
  SendLine(util::IntText(static_cast<std::int32_t>(count)) + " message(s) found.");
  TellFailure(outcome);
}

}  // namespace reader
