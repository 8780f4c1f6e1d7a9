// Message search: from the board's index, or by reading the base.
#include "reader/message_search.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <span>

#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/conferences.h"
#include "msgbase/message_base.h"
#include "msgbase/records.h"
#include "msgbase/search_index.h"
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
#include "util/search_words.h"
#include "util/text.h"

namespace reader {

namespace {

using namespace terminal;

const config::SettingsRecord& S() { return config::Settings; }

constexpr std::size_t HeaderBlock = 512;           // headers per read
constexpr std::size_t TextWindowSegments = 2048;   // 256 KB of .DAT per read: it stays in the cache for the copy out
constexpr std::size_t HeaderSize = msgbase::MessageHeader::Size;
constexpr std::size_t SegmentSize = msgbase::TextSegment::Size;
// A search catches the index up by at most this many messages before it
// answers; further behind, it reads the base (and the index goes on
// catching up a second at a time, and with the sysop's refresh).
constexpr std::uint32_t CatchUpLimit = 20000;

std::string_view Field(const std::byte* header, std::size_t at, std::size_t capacity) {
  auto length = std::min<std::size_t>(static_cast<std::uint8_t>(header[at]), capacity);
  return {reinterpret_cast<const char*>(header + at + 1), length};
}

util::QueryScope ScopeOf(SearchIn in) {
  return in == SearchIn::Headers ? util::QueryScope::Headers
         : in == SearchIn::Text  ? util::QueryScope::Text
                                 : util::QueryScope::Both;
}

// Whether some atom of the query may be found in a message's text.
bool LooksInText(const util::SearchQuery& query, util::QueryScope scope) {
  if (scope == util::QueryScope::Headers) return false;
  for (const util::QueryClause& clause : query.Clauses)
    for (const util::QueryAtom& atom : clause.Either)
      if (atom.Field == util::QueryField::Any) return true;
  return false;
}

// Whether the last byte of one segment and the first of the next make the
// anchor's pair.
bool JointHolds(unsigned char x, unsigned char y, const util::ScanAnchor& a) {
  auto same = [](unsigned char byte, char letter) {
    const bool isLetter = letter >= 'a' && letter <= 'z';
    return (isLetter ? (byte | 0x20) : byte) == static_cast<unsigned char>(letter);
  };
  return same(x, a.First) && same(y, a.Second);
}

// The part of .DAT a conference's scan has in memory.
struct TextWindow {
  platform::FileHandle File;
  std::vector<std::byte> Bytes;
  std::uint32_t First = 0, Count = 0;
  bool Open = false;
  std::string Text;
  platform::DosError Error = platform::DosOk;  // the first read that failed

  // For each segment in memory, the bits of the filter's anchors its text
  // holds; found for the whole window at once when it is read.
  const util::ScanFilter* Filter = nullptr;
  std::vector<std::uint64_t> Marks;
  std::vector<std::uint32_t> Places;

  // The bits of the anchors the text of segments [first, first + count)
  // holds, an anchor split between two segments included.
  std::uint64_t AnchorsIn(std::uint32_t first, std::uint32_t count) {
    if (!Open || Filter == nullptr || Filter->Clauses.empty()) return 0;
    Load(first, count);
    std::uint64_t found = 0;
    const std::byte* previous = nullptr;
    for (std::uint32_t s = first; s < first + count && s < First + Count; ++s) {
      found |= Marks[s - First];
      const std::byte* segment = Bytes.data() + static_cast<std::size_t>(s - First) * SegmentSize;
      const std::size_t used = std::min<std::size_t>(static_cast<std::uint8_t>(segment[0]), SegmentSize - 1);
      if (previous != nullptr && used > 0) {
        const std::size_t before = std::min<std::size_t>(static_cast<std::uint8_t>(previous[0]), SegmentSize - 1);
        if (before > 0) {
          const auto x = static_cast<unsigned char>(previous[before]), y = static_cast<unsigned char>(segment[1]);
          for (const util::ScanAnchor& a : Filter->Clauses.front())
            if (a.Body && a.Second != 0 && JointHolds(x, y, a)) found |= std::uint64_t{1} << a.Index;
        }
      }
      if (used > 0) previous = segment;
    }
    return found;
  }

  void MarkAnchors() {
    Marks.assign(Count, 0);
    if (Filter == nullptr) return;
    const std::string_view raw(reinterpret_cast<const char*>(Bytes.data()), static_cast<std::size_t>(Count) * SegmentSize);
    if (Filter->Clauses.empty()) return;
    {
      for (const util::ScanAnchor& a : Filter->Clauses.front()) {
        if (!a.Body) continue;
        Places.clear();
        util::FindAnchors(raw, a, Places);
        const std::size_t span = a.Second != 0 ? 1 : 0;
        for (std::uint32_t at : Places) {
          const std::size_t s = at / SegmentSize, in = at % SegmentSize;
          const std::size_t used = static_cast<std::uint8_t>(Bytes[s * SegmentSize]);
          // Only the segment's text counts, not its length byte or what lies
          // past its end.
          if (in >= 1 && in + span <= std::min(used, SegmentSize - 1)) Marks[s] |= std::uint64_t{1} << a.Index;
        }
      }
    }
  }

  // The text of segments [first, first + count), joined: each segment's
  // used bytes, so that a word split across two segments is whole.
  std::string_view Gather(std::uint32_t first, std::uint32_t count) {
    Text.clear();
    if (!Open) return {};
    Load(first, count);
    for (std::uint32_t s = first; s < first + count && s < First + Count; ++s) {
      const std::byte* segment = Bytes.data() + static_cast<std::size_t>(s - First) * SegmentSize;
      Text.append(reinterpret_cast<const char*>(segment + 1),
                  std::min<std::size_t>(static_cast<std::uint8_t>(segment[0]), SegmentSize - 1));
    }
    return Text;
  }

  // Segments [first, first + count) in memory.
  void Load(std::uint32_t first, std::uint32_t count) {
    if (first < First || first + count > First + Count) {
      std::size_t want = std::max<std::size_t>(count, TextWindowSegments);
      Bytes.resize(want * SegmentSize);
      std::size_t got = 0;
      platform::DosError error =
          platform::ReadSomeAt(File, static_cast<std::uint64_t>(first) * SegmentSize, std::span(Bytes), got);
      if (error != platform::DosOk && Error == platform::DosOk) Error = error;
      First = first;
      Count = static_cast<std::uint32_t>(got / SegmentSize);
      MarkAnchors();
    }
  }
};

// A header's fields and (when the query may look there) its text, as
// folded words, for the scan.
struct Folded {
  std::string From, To, Subject, Body;
  util::FoldedFields Fields;
};

// The header's fields and `text` as folded words.
void FoldMessage(const std::byte* h, std::string_view text, Folded& f) {
  f.From = util::FoldedWords(Field(h, msgbase::HeaderAt::From, 30));
  f.To = util::FoldedWords(Field(h, msgbase::HeaderAt::To, 30));
  f.Subject = util::FoldedWords(Field(h, msgbase::HeaderAt::Subject, 40));
  f.Body.clear();
  util::AppendFoldedWords(text, f.Body);
  f.Fields.From = util::SplitFoldedWords(f.From);
  f.Fields.To = util::SplitFoldedWords(f.To);
  f.Fields.Subject = util::SplitFoldedWords(f.Subject);
  f.Fields.Body = util::SplitFoldedWords(f.Body);
}

// For each header of a block, the bits of the first clause's anchors its
// From, To and Subject hold (each anchor in the fields it may be found in),
// found for the whole block at once.
void MarkHeaderAnchors(const util::ScanFilter& filter, std::span<const std::byte> block, std::size_t headers,
                       std::vector<std::uint64_t>& marks, std::vector<std::uint32_t>& places) {
  marks.assign(headers, 0);
  if (filter.Clauses.empty()) return;
  const std::string_view raw(reinterpret_cast<const char*>(block.data()), headers * HeaderSize);
  for (const util::ScanAnchor& a : filter.Clauses.front()) {
    if (!a.From && !a.To && !a.Subject) continue;
    places.clear();
    util::FindAnchors(raw, a, places);
    const std::size_t span = a.Second != 0 ? 1 : 0;
    for (std::uint32_t at : places) {
      const std::size_t i = at / HeaderSize, in = at % HeaderSize;
      const std::byte* h = block.data() + i * HeaderSize;
      auto within = [&](bool wanted, std::size_t field, std::size_t capacity) {
        if (!wanted) return false;
        const std::size_t length = std::min<std::size_t>(static_cast<std::uint8_t>(h[field]), capacity);
        return in >= field + 1 && in + span <= field + length;
      };
      if (within(a.From, msgbase::HeaderAt::From, 30) || within(a.To, msgbase::HeaderAt::To, 30) ||
          within(a.Subject, msgbase::HeaderAt::Subject, 40))
        marks[i] |= std::uint64_t{1} << a.Index;
    }
  }
}

bool ScanMatches(const std::byte* h, const util::SearchQuery& query, const util::ScanFilter& filter,
                 std::uint64_t headerAnchors, util::QueryScope scope, bool text, TextWindow& window, Folded& f) {
  std::string_view body;
  util::ConstBytes bytes(h, HeaderSize);
  const std::uint16_t startSeg = util::ReadU16Le(bytes, msgbase::HeaderAt::StartSeg);
  const std::uint16_t numSegs = util::ReadU16Le(bytes, msgbase::HeaderAt::NumSegs);
  // Most messages lack the query's rarest letters: they are passed over on
  // their raw bytes where they lie, and only the others are joined and split
  // into words.
  const std::uint64_t inText = text ? window.AnchorsIn(startSeg, numSegs) : 0;
  if (!util::MayMatch(filter, Field(h, msgbase::HeaderAt::From, 30), Field(h, msgbase::HeaderAt::To, 30),
                      Field(h, msgbase::HeaderAt::Subject, 40), inText, &headerAnchors))
    return false;
  if (text) body = window.Gather(startSeg, numSegs);
  FoldMessage(h, body, f);
  return util::QueryMatches(query, scope, f.Fields);
}

// A message's text, its segments read at once: each segment's used bytes.
std::string ReadMessageText(const std::string& base, std::uint16_t startSeg, std::uint16_t numSegs) {
  std::string text;
  platform::FileHandle dat;
  if (platform::OpenForReading(base + ".DAT", dat) != platform::DosOk) return text;
  std::vector<std::byte> bytes(static_cast<std::size_t>(numSegs) * SegmentSize);
  std::size_t got = 0;
  platform::ReadSomeAt(dat, static_cast<std::uint64_t>(startSeg) * SegmentSize, std::span(bytes), got);
  for (std::size_t at = 0; at + SegmentSize <= got; at += SegmentSize)
    text.append(reinterpret_cast<const char*>(bytes.data() + at + 1),
                std::min<std::size_t>(static_cast<std::uint8_t>(bytes[at]), SegmentSize - 1));
  return text;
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

// The reader's rule for a header found (its bytes): not deleted, and
// private mail only to its sender, its addressee and sysops. The header
// becomes the current one.
bool MayShow(const std::byte* h, std::int16_t conference, std::int32_t record, SearchHit& hit) {
  if (util::ReadBool(util::ConstBytes(h, HeaderSize), msgbase::HeaderAt::Deleted)) return false;
  msgbase::MessageBase.CurrentHeader = msgbase::DecodeHeader(std::span(h, HeaderSize));
  if (!session::MayReadMessage()) return false;
  const msgbase::MessageHeader& header = msgbase::MessageBase.CurrentHeader;
  hit = SearchHit{conference, record, header.MessageNumber, header.From, header.To, header.Subject};
  return true;
}

// Why the index was not used, in the sysop's log once a session for each
// reason (the numbers in it aside).
void LogWhyNotIndexed(const std::string& why) {
  static std::set<std::string> told;
  std::string kind = why;
  kind.erase(std::remove_if(kind.begin(), kind.end(), [](char c) { return c >= '0' && c <= '9'; }), kind.end());
  if (!told.insert(kind).second) return;
  session::LogLine(host::Drop.NodeNumber, " Search reads the message base: " + why, true);
}

// The hits the index found, each taken by the reader's rule from its header
// as it is now (a message whose number is no longer the one indexed is
// passed over: the base changed under the search). When the index could
// not decide the query exactly (a phrase), each is checked against the
// message itself.
SearchOutcome ShowIndexHits(const msgbase::IndexAnswer& answer, const util::SearchQuery& query,
                            util::QueryScope scope, bool exact, const std::function<bool(const SearchHit&)>& found,
                            const std::function<bool()>& going) {
  Folded folded;
  SearchOutcome outcome;
  outcome.FromIndex = true;
  std::array<std::byte, HeaderSize> header{};
  std::size_t taken = 0;
  for (const msgbase::IndexedHit& indexed : answer.Hits) {
    if (++taken % 256 == 0 && going && !going()) {
      outcome.Stopped = true;
      return outcome;
    }
    const std::string base = msgbase::ConferenceBasePath(indexed.Conference);
    if (platform::ReadRecord(base + ".PTR", HeaderSize, static_cast<std::uint32_t>(indexed.Record - 1), header) !=
        platform::DosOk)
      continue;
    if (util::ReadS32Le(header, msgbase::HeaderAt::MessageNumber) != indexed.Number) continue;
    if (!exact) {
      if (util::ReadBool(header, msgbase::HeaderAt::Deleted)) continue;
      const std::string text = ReadMessageText(base, util::ReadU16Le(header, msgbase::HeaderAt::StartSeg),
                                               util::ReadU16Le(header, msgbase::HeaderAt::NumSegs));
      FoldMessage(header.data(), text, folded);
      if (!util::QueryMatches(query, scope, folded.Fields)) continue;
    }
    SearchHit hit;
    if (!MayShow(header.data(), indexed.Conference, indexed.Record, hit)) continue;
    msgbase::SelectMessageBase(base);
    if (!found(hit)) {
      outcome.Stopped = true;
      return outcome;
    }
  }
  return outcome;
}

}  // namespace

SearchOutcome SearchMessages(const SearchRequest& request, const std::function<bool(const SearchHit&)>& found,
                             const std::function<bool()>& going) {
  SearchOutcome outcome;
  util::SearchQuery query;
  outcome.Problem = util::ParseSearchQuery(request.Query, query);
  if (!outcome.Problem.empty()) return outcome;
  const util::QueryScope scope = ScopeOf(request.In);
  const std::vector<std::int16_t> conferences = Conferences(request);

  if (!msgbase::SearchIndexPath().empty()) {
    bool exact = true;
    const std::string match = util::Fts5MatchExpression(query, scope, exact);
    msgbase::IndexAnswer answer = msgbase::AnswerFromIndex(
        conferences, match, util::RankTerms(query, scope),
        request.Order == SearchOrder::Best ? msgbase::HitOrder::Best : msgbase::HitOrder::Newest, CatchUpLimit,
        [&going]() { return going && !going(); });
    if (answer.Answered) return ShowIndexHits(answer, query, scope, exact, found, going);
    if (going && !going()) {
      outcome.Stopped = true;
      return outcome;
    }
    LogWhyNotIndexed(answer.Unusable);
  }

  // Without the index: every header of the conferences read, a block at a
  // time, and the text of those the query may find there.
  const bool text = LooksInText(query, scope);
  std::vector<std::byte> block(HeaderBlock * HeaderSize);
  auto failed = [&outcome](platform::DosError error, const std::string& what) {
    if (outcome.Failure.empty()) outcome.Failure = platform::FailureText(error, what);
  };
  // Newest first needs them all before the first: gathered with their dates.
  const bool gather = request.Order == SearchOrder::Newest;
  std::vector<std::pair<std::string, SearchHit>> gathered;
  Folded folded;
  const util::ScanFilter filter = util::MakeScanFilter(query, scope);
  std::vector<std::uint64_t> headerMarks;
  std::vector<std::uint32_t> headerPlaces;
  for (std::int16_t conference : conferences) {
    const std::string base = msgbase::ConferenceBasePath(conference);
    msgbase::SelectMessageBase(base);
    const std::uint32_t count = msgbase::HeaderCount();
    if (count == 0) continue;
    platform::FileHandle ptr;
    platform::DosError error = platform::OpenForReading(base + ".PTR", ptr);
    TextWindow window;
    window.Filter = &filter;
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
      MarkHeaderAnchors(filter, block, headersRead, headerMarks, headerPlaces);
      for (std::size_t i = 0; i < headersRead; ++i) {
        const std::byte* h = block.data() + i * HeaderSize;
        if (util::ReadBool(util::ConstBytes(h, HeaderSize), msgbase::HeaderAt::Deleted)) continue;
        if (!ScanMatches(h, query, filter, headerMarks[i], scope, text, window, folded)) continue;
        SearchHit hit;
        if (!MayShow(h, conference, static_cast<std::int32_t>(first + i + 1), hit)) continue;
        if (gather) {
          gathered.emplace_back(msgbase::MessageBase.CurrentHeader.DateTime, std::move(hit));
          continue;
        }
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
  if (gather) {
    // "MM-DD-YY hh:mm:ss" as year, month, day, time (80-99 the 1900s).
    auto key = [](const std::string& date) {
      if (date.size() < 8) return std::string();
      std::string year = date.substr(6, 2);
      return std::string(year >= "80" ? "19" : "20") + year + date.substr(0, 2) + date.substr(3, 2) +
             (date.size() > 9 ? date.substr(9) : std::string());
    };
    std::stable_sort(gathered.begin(), gathered.end(),
                     [&key](const auto& a, const auto& b) { return key(a.first) > key(b.first); });
    for (const auto& [date, hit] : gathered) {
      msgbase::SelectMessageBase(msgbase::ConferenceBasePath(hit.Conference));
      std::array<std::byte, HeaderSize> header{};
      if (platform::ReadRecord(msgbase::ConferenceBasePath(hit.Conference) + ".PTR", HeaderSize,
                               static_cast<std::uint32_t>(hit.Record - 1), header) == platform::DosOk)
        msgbase::MessageBase.CurrentHeader = msgbase::DecodeHeader(std::span(header.data(), HeaderSize));
      if (!found(hit)) {
        outcome.Stopped = true;
        return outcome;
      }
    }
  }
  return outcome;
}

HitLine TextAroundHit(const util::SearchQuery& query, util::QueryScope scope, std::size_t width) {
  HitLine line;
  const msgbase::MessageHeader& h = msgbase::MessageBase.CurrentHeader;
  const std::string text = ReadMessageText(msgbase::MessageBase.MessageBasePath, h.StartSeg, h.NumSegs);
  const std::vector<util::TextWord> words = util::WordsOf(text);
  std::vector<std::string_view> folded;
  folded.reserve(words.size());
  for (const util::TextWord& w : words) folded.emplace_back(w.Folded);
  std::vector<util::QueryAtom> atoms;
  if (scope != util::QueryScope::Headers)
    for (const util::QueryAtom& atom : util::WantedAtoms(query))
      if (atom.Field == util::QueryField::Any) atoms.push_back(atom);
  // Where the words are: spans of the text.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (std::size_t i = 0; i < words.size(); ++i)
    for (const util::QueryAtom& atom : atoms)
      if (util::AtomMatchesAt(atom, folded, i)) {
        spans.emplace_back(words[i].Begin, words[i + atom.Words.size() - 1].End);
        break;
      }
  // The line starts a little before the first of them, at a word.
  std::size_t start = 0;
  if (!spans.empty() && spans.front().first > width / 4) {
    start = spans.front().first - width / 4;
    for (const util::TextWord& w : words)
      if (w.Begin >= start) {
        start = w.Begin;
        break;
      }
  }
  // Shown as a line: terminal sequences out, line ends and other control
  // bytes as single blanks.
  std::size_t span = 0;
  for (std::size_t i = start; i < text.size() && line.Text.size() < width;) {
    std::size_t after = util::SkipTerminalSequence(text, i);
    if (after != i) {
      i = after;
      continue;
    }
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      if (!line.Text.empty() && line.Text.back() != ' ') line.Text += ' ';
      ++i;
      continue;
    }
    while (span < spans.size() && spans[span].second <= i) ++span;
    const bool marked = span < spans.size() && spans[span].first <= i;
    if (marked && (line.Marked.empty() || line.Marked.back().second != line.Text.size()))
      line.Marked.emplace_back(line.Text.size(), line.Text.size());
    line.Text += static_cast<char>(c);
    if (marked) line.Marked.back().second = line.Text.size();
    ++i;
  }
  return line;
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

// Hits a screen holds below the questions: two lines each.
constexpr std::size_t HitsPerScreen = 10;
// The text line's width beside its indent.
constexpr std::size_t TextIndent = 5, TextWidth = 74;

// After each screen of hits: "More [Y/n]?" (Enter or Y goes on, N stops);
// false when he wants no more.
bool MoreAfterAScreen(std::size_t listed) {
  if (listed % HitsPerScreen != 0) return true;
  SetForeground(S().ColorMain);
  SendText("More ");
  bool more = AskYesNo(true);
  return more && !Term.SessionEnded;
}

void ShowHitHeader(const SearchHit& hit) {
  SetForeground(S().ColorText);
  SendText(util::PadRight(util::IntText(hit.Conference), 5) + util::PadRight("#" + util::IntText(hit.Number), 8));
  SetForeground(S().ColorHigh);
  SendText(util::PadRight(ShownField(hit.From), 22));
  SetForeground(S().ColorMain);
  SendLine(ShownField(hit.Subject));
}

// The hit's line of text, the words found in the special colour.
void ShowHitText(const util::SearchQuery& query, util::QueryScope scope) {
  HitLine line = TextAroundHit(query, scope, TextWidth);
  SendText(util::Spaces(static_cast<int>(TextIndent)));
  std::size_t at = 0;
  for (const auto& [from, to] : line.Marked) {
    SetForeground(S().ColorText);
    SendText(ShownField(line.Text.substr(at, from - at)));
    SetForeground(S().ColorSpec);
    SendText(ShownField(line.Text.substr(from, to - from)));
    at = to;
  }
  SetForeground(S().ColorText);
  SendLine(ShownField(line.Text.substr(at)));
}

// The questions' answers as the keys that give them.
SearchWhere WhereOf(std::uint8_t key) {
  return key == 'C' ? SearchWhere::Conference : key == 'Q' ? SearchWhere::Queue : SearchWhere::All;
}
SearchIn InOf(std::uint8_t key) { return key == 'H' ? SearchIn::Headers : key == 'T' ? SearchIn::Text : SearchIn::Both; }

}  // namespace

void SearchScreen(std::int16_t current) {
  msgbase::CurrentConferenceState& cur = msgbase::CurrentConferenceInfo;
  const std::int16_t returnTo = cur.Number;
  const std::int32_t returnPosition = cur.Position;
  DrawTitleBar("Search Messages");
  NewLine();
  NewLine();
  SetForeground(S().ColorText);
  SendLine("Words must all occur: \"a phrase\", this OR that, NOT word (or -word), begin*,");
  SendLine("from:name to:name subject:word.");
  SearchRequest request;
  util::SearchQuery query;
  for (;;) {
    SetForeground(S().ColorText);
    SendText("Find: ");
    request.Query.clear();
    InputTextMixed(request.Query, 60, false);
    NewLine();
    if (Term.SessionEnded || request.Query.find_first_not_of(' ') == std::string::npos)
      return msgbase::ReselectCurrentConference();
    std::string problem = util::ParseSearchQuery(request.Query, query);
    if (problem.empty()) break;
    SetForeground(S().ColorProb);
    SendLine(problem);
  }
  SetForeground(S().ColorText);
  SendText("Where: <C>onference #" + util::IntText(current) + ", your <Q>ueue, <A>ll conferences [A]? ");
  std::uint8_t key = ChoiceKey("CQA", 'A');
  SendLine(key == 'C' ? "Conference" : key == 'Q' ? "Queue" : "All");
  request.Where = WhereOf(key);
  request.Conference = current;
  SendText("In: <H>eaders (From/To/Subject), <T>ext, <B>oth [B]? ");
  key = ChoiceKey("HTB", 'B');
  SendLine(key == 'H' ? "Headers" : key == 'T' ? "Text" : "Both");
  request.In = InOf(key);
  SendText("Order: <B>est match first, <N>ewest first [B]? ");
  key = ChoiceKey("BN", 'B');
  SendLine(key == 'N' ? "Newest" : "Best");
  request.Order = key == 'N' ? SearchOrder::Newest : SearchOrder::Best;
  if (Term.SessionEnded) return;
  NewLine();
  SetForeground(S().ColorMain);
  SendLine("Searching, hit <SPACE> to stop.");
  while (InputWaiting()) ReadKey();
  const util::QueryScope scope = ScopeOf(request.In);
  std::vector<FoundMessage> hits;
  bool declined = false;
  SearchOutcome outcome = SearchMessages(
      request,
      [&](const SearchHit& hit) {
        hits.push_back({hit.Conference, hit.Record});
        ShowHitHeader(hit);
        ShowHitText(query, scope);
        // After every hit listed, Space stops the search; after a screen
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

bool SearchFromCommandLine(const std::string& query, SearchIn in, SearchOrder order) {
  SearchRequest request;
  request.Query = query;
  request.In = in;
  request.Order = order;
  request.Where = SearchWhere::All;
  util::SearchQuery parsed;
  if (std::string problem = util::ParseSearchQuery(query, parsed); !problem.empty()) {
    SetForeground(S().ColorProb);
    SendLine(problem);
    return false;
  }
  // A script reading standard output gets the hits as plain lines, one a
  // hit: conference, number, from, to and subject, separated by tabs.
  const bool plain = !platform::IsTerminal(platform::Channel::StdOut) && !CallerSideIsStdout();
  SetForeground(S().ColorMain);
  SendLine("Searching for: " + query);
  const util::QueryScope scope = ScopeOf(in);
  std::uint32_t count = 0;
  SearchOutcome outcome = SearchMessages(
      request,
      [&](const SearchHit& hit) {
        ++count;
        ShowHitHeader(hit);
        ShowHitText(parsed, scope);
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
  return true;
}

}  // namespace reader
