// The personal mail scan and the personal reader.
//
// The scan decides "to you" from the 16-byte index entries alone, read 4,096
// at a time, comparing name CRCs, and reads a header only for a match. It
// lets the caller see its progress at least every 100 ms, and looks at his
// keys, the carrier and the clock then and after each conference.
#include "reader/personal_mail.h"

#include <algorithm>
#include <cstring>
#include <string>

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

#include "conferences/reading_queue.h"
#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/conferences.h"
#include "msgbase/message_base.h"
#include "msgbase/message_text.h"
#include "reader/message_reader.h"
#include "session/conference_loading.h"
#include "session/help_files.h"
#include "session/session_state.h"
#include "terminal/prompts.h"
#include "session/session_screens.h"
#include "terminal/shown_text.h"
#include "terminal/terminal.h"
#include "users/profile_editor.h"
#include "users/profile_file.h"
#include "users/user_browser.h"
#include "util/name_hash.h"
#include "util/text.h"
#include "writer/message_entry.h"

namespace reader {

std::vector<FoundMessage> FoundList;
ScanTotals LastScan;

namespace {

using namespace terminal;

const config::SettingsRecord& S() { return config::Settings; }
msgbase::CurrentConferenceState& Current() { return msgbase::CurrentConferenceInfo; }
msgbase::MessageHeader& Header() { return msgbase::MessageBase.CurrentHeader; }

constexpr std::uint32_t CheckEveryEntries = 4096;  // one block
constexpr std::size_t IndexBlockEntries = 4096;  // 64 KB of index per read

std::int32_t SavedPosition = 0;

void Count(std::uint16_t& counter) {
  if (counter < 0xFFFF) ++counter;
}

void Add(std::uint16_t& counter, std::uint32_t amount) {
  counter = static_cast<std::uint16_t>(std::min<std::uint32_t>(0xFFFF, counter + amount));
}

std::int32_t UsedSeconds() {
  std::int32_t used = 0, left = 0;
  CheckTimeLeft(used, left);
  return used;
}

void DiscardWaitingKeys() {
  while (InputWaiting() && !Term.SessionEnded) ReadKey();
}

void MessageLine(const msgbase::MessageHeader& h) {
  SetForeground(S().ColorMain);
  SendText("  Msg #" + util::IntText(h.MessageNumber) + " From ");
  SetForeground(S().ColorSpec);
  SendText(ShownField(h.From));
  SetForeground(S().ColorMain);
  SendText(" concerning \"");
  SetForeground(S().ColorText);
  SendText(ShownField(h.Subject));
  SetForeground(S().ColorMain);
  SendText("\" ");
  NewLine();
}

void Total(const char* label, std::uint16_t value) {
  SetForeground(S().ColorMain);
  SendText(label);
  SetForeground(S().ColorHigh);
  SendLine(util::FormatThousands(value));
}

void PreviewQuestion() {
  msgbase::PreviewMode = false;
  if (!session::IsSysop()) return;
  ShowNotice("SYSOP: Do you wish to preview messages? ", 0);
  msgbase::PreviewMode = AskYesNo(false);
}

void EnterConference(int number) {
  ClearScreen();
  msgbase::ReadConference(number);
  session::LoadConference(number);
  session::DrawScreenFrame();
  DrawReaderFrame(true);
  PreviewQuestion();
}

void PersonalRedraw() {
  session::DrawScreenFrame();
  DrawReaderFrame(true);
  Reader.Redisplay = true;
}

// Write the shown header back after a flag changed and show it again.
void StoreFlag(bool& flag, bool value, const FoundMessage& found, std::int32_t k) {
  bool old = flag;
  flag = value;
  if (!WriteShownHeader(found.Record)) {
    flag = old;
    return;
  }
  ShowMessageHeader(k, true);
}

// The name CRCs that make a message the caller's; a check that does not
// apply to him repeats his own name's.
struct Targets {
  std::uint32_t Own, All, Group, Sysops, Alias;
};

#if defined(__GNUC__) && defined(__x86_64__)
#define VOREK_MATCH_AVX2 1
// Eight index entries at a time where the processor has AVX2, as MatchRun
// does four; `i` is left at the first entry not decided.
// The 128-bit halves work side by side: the low half holds entries 0, 2, 4
// and 6, the high half 1, 3, 5 and 7.
__attribute__((target("avx2"))) std::uint32_t MatchRunAvx2(const std::byte* bytes, std::uint32_t& i,
                                                           std::uint32_t end, std::int32_t lastRead, Targets t,
                                                           std::uint32_t* hits, std::uint32_t& newer) {
  const __m256i own = _mm256_set1_epi32(static_cast<int>(t.Own)), all = _mm256_set1_epi32(static_cast<int>(t.All)),
                group = _mm256_set1_epi32(static_cast<int>(t.Group)),
                sysops = _mm256_set1_epi32(static_cast<int>(t.Sysops)),
                alias = _mm256_set1_epi32(static_cast<int>(t.Alias)), last = _mm256_set1_epi32(lastRead);
  __m256i newerLanes = _mm256_setzero_si256();
  std::uint32_t found = 0;
  for (; i + 8 <= end; i += 8) {
    const std::byte* at = bytes + i * msgbase::MessageIndexEntry::Size;
    __m256i e01 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    __m256i e23 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
    __m256i e45 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 64));
    __m256i e67 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 96));
    __m256i lowA = _mm256_unpacklo_epi32(e01, e23), lowB = _mm256_unpacklo_epi32(e45, e67);
    __m256i highA = _mm256_unpackhi_epi32(e01, e23), highB = _mm256_unpackhi_epi32(e45, e67);
    __m256i to = _mm256_unpackhi_epi64(lowA, lowB);
    __m256i number = _mm256_unpacklo_epi64(highA, highB);
    newerLanes = _mm256_sub_epi32(newerLanes, _mm256_cmpgt_epi32(number, last));
    __m256i match =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi32(to, own), _mm256_cmpeq_epi32(to, all)),
                        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi32(to, group), _mm256_cmpeq_epi32(to, sysops)),
                                        _mm256_cmpeq_epi32(to, alias)));
    auto lanesMatched = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(match)));
    if (lanesMatched == 0) continue;
    // Lane k holds entry 2k (low half) or 2(k - 4) + 1 (high half): the
    // bits spread back into the order of the file.
    static constexpr std::uint8_t Spread[16] = {0x00, 0x01, 0x04, 0x05, 0x10, 0x11, 0x14, 0x15,
                                                0x40, 0x41, 0x44, 0x45, 0x50, 0x51, 0x54, 0x55};
    unsigned entries = Spread[lanesMatched & 0xF] | static_cast<unsigned>(Spread[lanesMatched >> 4]) << 1;
    for (; entries != 0; entries &= entries - 1) hits[found++] = i + static_cast<std::uint32_t>(__builtin_ctz(entries));
  }
  alignas(32) std::uint32_t lanes[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), newerLanes);
  for (std::uint32_t lane : lanes) newer += lane;
  return found;
}

bool HaveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}
#endif

// Entries run..end of a block: their positions in the block when addressed
// to the caller, into `hits`, and the count of those numbered above the
// last-read pointer added to `fresh`. Nothing else happens in this loop, so
// that it runs at the speed of memory.
std::uint32_t MatchRun(const std::byte* bytes, std::uint32_t run, std::uint32_t end, std::int32_t lastRead,
                       Targets t, std::uint32_t* hits, std::uint32_t& fresh) {
  std::uint32_t found = 0, newer = 0;
  std::uint32_t i = run;
#ifdef VOREK_MATCH_AVX2
  if (HaveAvx2()) found = MatchRunAvx2(bytes, i, end, lastRead, t, hits, newer);
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
  // Four entries at a time (x86 is little-endian, as the file is): their
  // recipients and numbers side by side, every comparison at once, and a
  // look at single entries only for the rare four with a match.
  const __m128i own = _mm_set1_epi32(static_cast<int>(t.Own)), all = _mm_set1_epi32(static_cast<int>(t.All)),
                group = _mm_set1_epi32(static_cast<int>(t.Group)),
                sysops = _mm_set1_epi32(static_cast<int>(t.Sysops)),
                alias = _mm_set1_epi32(static_cast<int>(t.Alias)), last = _mm_set1_epi32(lastRead);
  static_assert(msgbase::IndexEntryAt::ToCrc == 4 && msgbase::IndexEntryAt::MessageNumber == 8);
  __m128i newerLanes = _mm_setzero_si128();
  for (; i + 4 <= end; i += 4) {
    const std::byte* at = bytes + i * msgbase::MessageIndexEntry::Size;
    __m128i e0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    __m128i e1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
    __m128i e2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 32));
    __m128i e3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 48));
    __m128i low01 = _mm_unpacklo_epi32(e0, e1), low23 = _mm_unpacklo_epi32(e2, e3);   // from, from, to, to
    __m128i high01 = _mm_unpackhi_epi32(e0, e1), high23 = _mm_unpackhi_epi32(e2, e3);  // number, number, ...
    __m128i to = _mm_unpackhi_epi64(low01, low23);
    __m128i number = _mm_unpacklo_epi64(high01, high23);
    newerLanes = _mm_sub_epi32(newerLanes, _mm_cmpgt_epi32(number, last));
    __m128i match = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(to, own), _mm_cmpeq_epi32(to, all)),
                                 _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(to, group), _mm_cmpeq_epi32(to, sysops)),
                                              _mm_cmpeq_epi32(to, alias)));
    int mask = _mm_movemask_ps(_mm_castsi128_ps(match));
    for (; mask != 0; mask &= mask - 1) hits[found++] = i + static_cast<std::uint32_t>(__builtin_ctz(mask));
  }
  alignas(16) std::uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), newerLanes);
  newer += lanes[0] + lanes[1] + lanes[2] + lanes[3];
#endif
  for (; i < end; ++i) {
    util::ConstBytes raw(bytes + i * msgbase::MessageIndexEntry::Size, msgbase::MessageIndexEntry::Size);
    std::uint32_t to = util::ReadU32Le(raw, msgbase::IndexEntryAt::ToCrc);
    newer += util::ReadS32Le(raw, msgbase::IndexEntryAt::MessageNumber) > lastRead ? 1u : 0u;
    if (to == t.Own || to == t.All || to == t.Group || to == t.Sysops || to == t.Alias) hits[found++] = i;
  }
  fresh += newer;
  return found;
}

// The names that make a message the caller's, upper-cased: a CRC in the
// index that matches one of theirs is only a candidate (a CRC-32 is easily
// forged), the header's own addressee decides.
std::vector<std::string> CallerNames;

bool AddressedToCaller(const std::string& to) {
  std::string wanted = util::UpperCase(to);
  return std::find(CallerNames.begin(), CallerNames.end(), wanted) != CallerNames.end();
}

// A message whose index entry is addressed to the caller. True when it was
// listed.
bool Found(msgbase::IndexPass& index, const msgbase::ConferenceEntry& entry, std::int32_t j, util::ConstBytes raw,
           bool& listedHere) {
  msgbase::MessageBase.CurrentIndexEntry = msgbase::DecodeIndexEntry(raw);
  index.ReadHeader(j);
  const msgbase::MessageHeader& h = Header();
  if (h.Deleted) return false;  // neither listed nor counted
  if (!AddressedToCaller(h.To)) return false;  // somebody else's, whose name has the same CRC
  if (h.Received) {
    Count(LastScan.Received);
    return false;
  }
  AppendFound(entry.Number, j);
  Count(LastScan.ToYou);
  if (!listedHere) {
    // The caller's list holds the conference's name and kind already.
    SendText(" - " + entry.Name + (entry.AliasConference ? " <Alias>" : ""));
    NewLine();
    listedHere = true;
  }
  MessageLine(h);
  return true;
}

// The caller asked to stop: said once, where the scan stands.
void ScanAborted() {
  NewLine();
  SetForeground(S().ColorProb);
  SendLine("Message Scan aborted!");
  NewLine();
}

}  // namespace

void ClearFoundList() { FoundList.clear(); }

void AppendFound(std::int16_t conference, std::int32_t record) { FoundList.push_back({conference, record}); }

bool ScanInterrupted() {
  std::int32_t used = 0, left = 0;
  CheckTimeLeft(used, left);
  if (left <= Term.TimeMargin) Term.SessionEnded = true;
  bool stop = Term.SessionEnded;
  while (InputWaiting()) {
    std::uint8_t key = ReadKey();
    if (key == ' ' && !session::Session.ForceScan) stop = true;
  }
  return stop;
}

void ScanPersonalMail() {
  const session::SessionState& session = session::Session;
  users::UserProfile& profile = users::Profiles.CurrentProfile;
  bool aliasCheck = S().AllowAlias && !profile.Alias.empty();
  SavedPosition = Current().Position;
  LastScan = ScanTotals{};
  bool& abort = LastScan.Aborted;

  if (session.ScanOnly) NewLine();
  else ClearScreen();
  DiscardWaitingKeys();
  SetForeground(S().ColorMain);
  if (S().ScanQueueOnly && !session.ScanOnly) {
    SendLine("Your message Queue can be <A>ltered from the VOREK main menu.");
    NewLine();
  }
  SendText(S().ScanQueueOnly ? "Scanning your message Queue, " : "Scanning for your messages, ");
  SendLine(session.ForceScan ? "please wait." : "hit <SPACE> to abort.");

  std::int32_t started = UsedSeconds();
  const std::uint32_t own = util::NameCrc(host::Drop.UserName);
  const std::uint32_t sysops = util::NameCrc("Vorek Sysop");
  const std::uint32_t all = util::NameCrc("Vorek *");
  const std::uint32_t alias = util::NameCrc(profile.Alias);
  const std::uint32_t group = util::NameCrc(profile.Group);
  profile.AliasCrc = static_cast<std::int32_t>(alias);
  profile.GroupCrc = static_cast<std::int32_t>(group);
  const bool sysop = session::IsSysop();
  ClearFoundList();
  CallerNames = {util::UpperCase(host::Drop.UserName), util::UpperCase("Vorek *")};
  if (!profile.Group.empty()) CallerNames.push_back(util::UpperCase(profile.Group));
  if (sysop) CallerNames.push_back(util::UpperCase("Vorek Sysop"));
  if (aliasCheck) CallerNames.push_back(util::UpperCase(profile.Alias));

  bool previousListed = true;
  std::string shownNumber;
  std::vector<std::byte> block(IndexBlockEntries * msgbase::MessageIndexEntry::Size);
  std::vector<std::uint32_t> hits(CheckEveryEntries);
  const Targets targets{own, all, group, sysop ? sysops : own, aliasCheck ? alias : own};
  for (const msgbase::ConferenceEntry& entry : msgbase::ConferenceList) {
    if (abort) break;
    if (S().ScanQueueOnly && !msgbase::InReadingQueue(msgbase::MessageBase.CurrentHostUser, entry.Number))
      continue;
    if (previousListed) {
      SetForeground(S().ColorMain);
      SendText("Scanning Conference #");
      SetForeground(S().ColorText);
    } else {
      std::string erase;
      for (std::size_t i = 0; i < shownNumber.size(); ++i) erase += "\b \b";
      SendText(erase);
    }
    shownNumber = util::TwoDigits(util::IntText(entry.Number));
    SendText(shownNumber);
    previousListed = false;

    msgbase::SelectMessageBase(msgbase::ConferenceBasePath(entry.Number));
    msgbase::ReadLastRead(host::Drop.UserNumber);
    std::int32_t lastRead = msgbase::MessageBase.CurrentLastRead;
    auto count = static_cast<std::int32_t>(msgbase::HeaderCount());
    std::uint32_t scanned = 0, fresh = 0;
    msgbase::IndexPass index;
    for (std::int32_t first = 1; first <= count && !abort;) {
      // The index is read in large blocks and decided from its bytes;
      // records the file does not have read as empty entries.
      auto want = static_cast<std::uint32_t>(std::min<std::int64_t>(count - first + 1, IndexBlockEntries));
      std::uint32_t got = index.Read(first, std::span(block).first(want * msgbase::MessageIndexEntry::Size));
      if (got < want) std::fill(block.begin() + got * msgbase::MessageIndexEntry::Size,
                                block.begin() + want * msgbase::MessageIndexEntry::Size, std::byte{0});
      // Decided in runs of entries with nothing else in the way; between
      // runs the caller sees the scan go on, and every 100 ms, and after
      // each conference, his keys, the carrier and the clock are looked at.
      const std::byte* bytes = block.data();
      for (std::uint32_t run = 0; run < want && !abort; run += CheckEveryEntries) {
        std::uint32_t end = std::min<std::uint32_t>(want, run + CheckEveryEntries);
        std::uint32_t matches = MatchRun(bytes, run, end, lastRead, targets, hits.data(), fresh);
        for (std::uint32_t m = 0; m < matches && !abort; ++m) {
          util::ConstBytes raw(bytes + hits[m] * msgbase::MessageIndexEntry::Size, msgbase::MessageIndexEntry::Size);
          // After every line listed the caller's keys are looked at, so that
          // Space stops the scan within one line of output.
          if (Found(index, entry, first + static_cast<std::int32_t>(hits[m]), raw, previousListed)) {
            abort = ScanInterrupted();
            if (abort) ScanAborted();
          }
        }
        if (abort) break;
        scanned += end - run;
        bool last = first + static_cast<std::int32_t>(end) - 1 == count;
        if (KeepCallerInformed() || last) {
          abort = ScanInterrupted();
          if (abort) ScanAborted();
        }
      }
      first += static_cast<std::int32_t>(want);
    }
    Add(LastScan.Scanned, scanned);
    Add(LastScan.New, fresh);
  }
  std::int32_t took = UsedSeconds() - started;
  if (!abort) {
    NewLine();
    NewLine();
    Total("   New messages TO YOU: ", LastScan.ToYou);
    Total("       Received TO YOU: ", LastScan.Received);
    NewLine();
    Total("Total Messages Scanned: ", LastScan.Scanned);
    Total("    Total New Messages: ", LastScan.New);
  }
  SetForeground(S().ColorMain);
  SendText("Message scan took ");
  SetForeground(S().ColorSpec);
  SendText(util::FormatThousands(took));
  SetForeground(S().ColorMain);
  SendLine(" seconds.");
}

void ReadPersonalMail() {
  const bool scanOnly = session::Session.ScanOnly;
  msgbase::CurrentConferenceState& cur = Current();
  if (FoundList.empty()) {
    PressEnter();
    if (!scanOnly) msgbase::ReselectCurrentConference();
    return;
  }
  NewLine();
  SetForeground(S().ColorMain);
  SendText("There are ");
  SetForeground(S().ColorSpec);
  SendText(util::IntText(static_cast<std::int32_t>(FoundList.size())));
  SetForeground(S().ColorMain);
  SendLine(" new message(s) in your TO YOU Queue.");
  SendText("Do you wish to read these messages now? ");
  if (!AskYesNo(true)) {
    cur.Position = SavedPosition;
    if (!scanOnly) msgbase::ReselectCurrentConference();
    return;
  }
  session::RequireAnsi();
  users::UserProfile& profile = users::Profiles.CurrentProfile;
  if (!profile.TutorialRead) {
    session::ShowHelpFile("ZOT-TUTR");
    NewLine();
    SendText("Do you wish to flag this as read? ");
    if (AskYesNo(false)) profile.TutorialRead = true;
  }

  WalkFoundMessages(FoundList, "ZOT-YOUR");

  if (scanOnly) {
    ClearScreen();
    SetForeground(S().ColorMain);
    SendText("Thank you ");
    SetForeground(S().ColorHigh);
    SendText(host::Drop.FirstName);
    SetForeground(S().ColorMain);
    SendLine(" for using Vorek!");
  }
  cur.Position = SavedPosition;
  msgbase::ReadConference(cur.Number);
  msgbase::ReadIndexEntry(cur.Position);
  msgbase::ReadHeader(cur.Position);
}

void WalkFoundMessages(const std::vector<FoundMessage>& list, const char* helpId) {
  if (list.empty()) return;
  users::UserProfile& profile = users::Profiles.CurrentProfile;
  msgbase::CurrentConferenceState& cur = Current();
  std::size_t node = 0;
  std::int32_t k = 1;
  Reader.PersonalTotal = static_cast<std::int32_t>(list.size());
  EnterConference(list[0].Conference);
  Reader.Redisplay = true;
  std::int32_t page = 1;
  std::uint16_t command = Command::None;
  do {
    const FoundMessage found = list[node];
    if (found.Conference != cur.Number) {
      EnterConference(found.Conference);
      Reader.Redisplay = true;
    }
    command = Command::None;
    msgbase::ReadIndexEntry(found.Record);
    msgbase::ReadHeader(found.Record);
    msgbase::LoadMessageText(found.Record, found.Conference);
    if (Reader.Redisplay) {
      ShowMessageHeader(k, true);
      ShowTextPage(page);
    }
    // Shown in the personal reader, a message to his own name counts as
    // received, except in preview.
    msgbase::MessageHeader& h = Header();
    if (h.To == host::Drop.UserName && !h.Received && !msgbase::PreviewMode) {
      h.Received = true;
      if (!WriteShownHeader(found.Record)) h.Received = false;
    }
    session::ShowTimeLine();
    WaitForKey();
    if (Term.SessionEnded) break;
    Reader.Redisplay = false;
    command = ReadCommandKey();
    std::size_t lines = msgbase::MessageText.Lines.size();
    switch (command) {
      case 2:
      case 123:
        if (node + 1 < list.size()) {
          SetForeground(S().ColorMain);
          SendText("[wait]");
          page = 1;
          ++node;
          ++k;
          Reader.Redisplay = true;
        } else {
          ShowNotice("  *** Last Message ***", 2);
        }
        break;
      case 3:
      case 124:
        if (node > 0) {
          SetForeground(S().ColorMain);
          SendText("[wait]");
          page = 1;
          --node;
          --k;
          Reader.Redisplay = true;
        } else {
          ShowNotice("  *** First Message ***", 2);
        }
        break;
      case 4:
      case 122:
      case 127:
        if (static_cast<std::size_t>(page + 13) < lines) {
          page += 13;
          ShowTextPage(page);
        }
        break;
      case 5:
      case 121: {
        std::int32_t back = page > 13 ? page - 13 : 1;
        if (back != page) {
          page = back;
          ShowTextPage(page);
        }
        break;
      }
      case 6:
        PersonalRedraw();
        break;
      case 7:
      case Command::HelpKey:
        session::ShowHelpFile(helpId);
        PersonalRedraw();
        break;
      case 9:
        SaveCommand();
        break;
      case 11:
        Reader.RouteView = !Reader.RouteView;
        ShowTextPage(page);
        break;
      case 101:
        // A caller cannot undelete, nor delete what is meant for everybody;
        // and, as in the reader, only his own mail (never his group's).
        if (session::IsSysop() || (!h.Deleted && h.To != "Vorek *" && session::MayDeleteMessage()))
          StoreFlag(h.Deleted, !h.Deleted, found, k);
        break;
      case 102:
        if (session::IsSysop()) StoreFlag(h.Received, !h.Received, found, k);
        break;
      case 108:
        if (session::IsSysop()) StoreFlag(h.Private, !h.Private, found, k);
        break;
      case 103:
        if (session::IsSysop()) StoreFlag(h.Netmail, !h.Netmail, found, k);
        break;
      case 104:
        if (session::IsSysop()) StoreFlag(h.MsgSent, !h.MsgSent, found, k);
        break;
      case 109:
        ViewMessageRaw();
        PersonalRedraw();
        break;
      case 110:
        if (!session::MayReadMessage()) break;  // its text would go into the quotes
        writer::EnterMessage(true, found.Record, reader::DrawReaderFrame);
        PersonalRedraw();
        break;
      case 111:
        writer::EnterMessage(false, 0, reader::DrawReaderFrame);
        PersonalRedraw();
        break;
      case Command::SystemInfo:
        session::ShowSystemInfo();
        PersonalRedraw();
        break;
      case 125:
        BorrowTagline();
        PersonalRedraw();
        break;
      case 116:
        users::BrowseUsers();
        PersonalRedraw();
        break;
      case 120:
        users::EditProfile(profile, users::Profiles.CurrentProfileIndex);
        PersonalRedraw();
        break;
      case Command::Expert:
        profile.ExpertMode = !profile.ExpertMode;
        DrawReaderFrame(true);
        Reader.Redisplay = true;
        break;
      default:  // "C", "I", "Z" and the rest do nothing here
        break;
    }
  } while (command != Command::Quit && !Term.SessionEnded);
}

}  // namespace reader
