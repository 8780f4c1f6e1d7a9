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
#include "session/help_files.h"
#include "session/session_screens.h"
#include "session/session_state.h"
#include "terminal/linux_serial.h"
#include "terminal/prompts.h"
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
      platform::ReadSomeAt(File, static_cast<std::uint64_t>(first) * SegmentSize, std::span(Bytes), got);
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
};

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
  const bool sysop = session::IsSysop();
  std::vector<std::byte> block(HeaderBlock * HeaderSize);
  std::vector<bool> pending(terms.size());

  for (std::int16_t conference : Conferences(request)) {
    const std::string base = msgbase::ConferenceBasePath(conference);
    msgbase::SelectMessageBase(base);
    const std::uint32_t count = msgbase::HeaderCount();
    platform::FileHandle ptr;
    if (count == 0 || platform::OpenForReading(base + ".PTR", ptr) != platform::DosOk) continue;
    TextWindow window;
    if (text) window.Open = platform::OpenForReading(base + ".DAT", window.File) == platform::DosOk;
    for (std::uint32_t first = 0; first < count; first += HeaderBlock) {
      std::size_t got = 0;
      std::size_t want = std::min<std::size_t>(HeaderBlock, count - first);
      platform::ReadSomeAt(ptr, static_cast<std::uint64_t>(first) * HeaderSize,
                           std::span(block).first(want * HeaderSize), got);
      const std::size_t headersRead = got / HeaderSize;
      std::string_view raw(reinterpret_cast<const char*>(block.data()), headersRead * HeaderSize);
      // Headers only: one pass over the block finds the few headers the
      // longest term is in at all.
      std::size_t next = headers && !text ? util::FindFolded(raw, terms.front()) : 0;
      for (std::size_t i = 0; i < headersRead; ++i) {
        if (next == std::string_view::npos) break;
        if (headers && !text) {
          if (next >= (i + 1) * HeaderSize) continue;
          next = util::FindFolded(raw, terms.front(), (i + 1) * HeaderSize);
        }
        const std::byte* h = block.data() + i * HeaderSize;
        if (util::ReadBool(std::span(h, HeaderSize), msgbase::HeaderAt::Deleted)) continue;
        ++outcome.Searched;
        bool all = true;
        for (std::size_t t = 0; t < terms.size(); ++t) {
          pending[t] = !(headers && InHeader(h, terms[t]));
          if (pending[t] && !text) all = false;
        }
        if (!all) continue;
        if (text && std::find(pending.begin(), pending.end(), true) != pending.end()) {
          auto startSegment = util::ReadU16Le(std::span(h, HeaderSize), msgbase::HeaderAt::StartSeg);
          auto segments = util::ReadU16Le(std::span(h, HeaderSize), msgbase::HeaderAt::NumSegs);
          std::string_view body = window.Gather(startSegment, segments);
          for (std::size_t t = 0; t < terms.size() && all; ++t)
            if (pending[t] && !util::ContainsFolded(body, terms[t])) all = false;
          if (!all) continue;
        }
        // Private mail only to its sender, its addressee and sysops.
        msgbase::MessageHeader header = msgbase::DecodeHeader(std::span(h, HeaderSize));
        if (header.Private && !sysop && !session::IsCaller(header.To) && !session::IsCaller(header.From)) continue;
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
    }
  }
  return outcome;
}

namespace {

bool SpacePressed() {
  bool space = false;
  while (InputWaiting() && !space) space = ReadKey() == ' ';
  return space;
}

void HitLine(const SearchHit& hit) {
  SetForeground(S().ColorText);
  SendText(util::PadRight(util::IntText(hit.Conference), 5) + util::PadRight("#" + util::IntText(hit.Number), 8));
  SetForeground(S().ColorHigh);
  SendText(util::PadRight(hit.From, 22));
  SetForeground(S().ColorMain);
  SendLine(hit.Subject);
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
  SendText("Where: <C>onference #" + util::IntText(current) + ", your <Q>ueue, <A>ll conferences? ");
  std::uint8_t key = 0;
  while (key == 0 && !Term.SessionEnded) {
    WaitForKey();
    key = GetHotKey("CQA");
  }
  SendLine(key == 'C' ? "Conference" : key == 'Q' ? "Queue" : "All");
  request.Where = key == 'C' ? SearchWhere::Conference : key == 'Q' ? SearchWhere::Queue : SearchWhere::All;
  request.Conference = current;
  SendText("In: <H>eaders (From/To/Subject), <T>ext, <B>oth? ");
  key = 0;
  while (key == 0 && !Term.SessionEnded) {
    WaitForKey();
    key = GetHotKey("HTB");
  }
  SendLine(key == 'H' ? "Headers" : key == 'T' ? "Text" : "Both");
  request.In = key == 'H' ? SearchIn::Headers : key == 'T' ? SearchIn::Text : SearchIn::Both;
  if (Term.SessionEnded) return;
  NewLine();
  SetForeground(S().ColorMain);
  SendLine("Searching, hit <SPACE> to stop.");
  while (InputWaiting()) ReadKey();
  std::vector<FoundMessage> hits;
  SearchOutcome outcome = SearchMessages(
      request,
      [&hits](const SearchHit& hit) {
        hits.push_back({hit.Conference, hit.Record});
        HitLine(hit);
        // After every line listed, Space stops the search.
        return !SpacePressed() && !Term.SessionEnded;
      },
      []() {
        KeepCallerInformed();
        return !SpacePressed() && !Term.SessionEnded;
      });
  if (Term.SessionEnded) return;
  NewLine();
  SetForeground(outcome.Stopped ? S().ColorProb : S().ColorMain);
  if (outcome.Stopped) SendLine("Search stopped.");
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
  SearchMessages(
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
}

}  // namespace reader
