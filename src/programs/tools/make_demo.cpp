// vorek-mkdemo DIR: lays out a complete demo BBS under DIR, written through
// the program's own record codecs, so that VOREK can be tried and tested on
// something that looks like a real host:
//
//   DIR/SFNODE.DAT, DIR/SFMCONF.DAT       the host's node and conference files
//   DIR/SFDOORS.DAT                       a drop file for the sysop on node 1
//   DIR/message/SFMSGnn.PTR .IDX .DAT .LMR, NET.ID
//   DIR/work/SFUSERS.DAT .PTR, ZOT-*.HLP  the host's users and help files
//   DIR/work/USERS.ZOT, ZOTUSER.BIO/      VOREK's profiles of three of them
//                                         (the others register on their first visit)
//   DIR/temp/                             the work directory
//   DIR/qwk/                              offline mail packets at the console
//   DIR/node1/VOREK.CFG                   the node's configuration
//
// Everything is generated from a fixed seed: two runs give the same bytes
// (but for the drop file's session start, which is the present moment).
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/drop_file.h"
#include "msgbase/records.h"
#include "platform/dos_files.h"
#include "platform/process.h"
#include "util/dates.h"
#include "util/name_hash.h"
#include "users/profile_file.h"

namespace {

using msgbase::Conference;
using msgbase::HostUser;
using msgbase::MessageHeader;

// Directory prefix ending in "/", set by main before any writer runs; every path the writers build
// starts with it, so a writer run before it is set writes relative to the current directory.
std::string Root;

// Exits at once with status 1, so the files written before the failing one stay in place and none
// after it is written.
[[noreturn]] void Fail(const std::string& what, int error) {
  std::fprintf(stderr, "vorek-mkdemo: cannot write %s (DOS error %d)\n", what.c_str(), error);
  std::exit(1);
}

// Any nonzero result from WriteWholeFile ends the program through Fail, so callers never have to
// check for an error.
void Write(const std::string& path, const std::string& bytes) {
  if (int error = platform::WriteWholeFile(path, bytes); error != 0) Fail(path, error);
}

// Copies exactly the N bytes of an encoded fixed-size record, so each file is a plain run of
// records and record k starts at byte k * N.
template <std::size_t N>
void AppendRecord(std::string& file, const std::array<std::byte, N>& record) {
  file.append(reinterpret_cast<const char*>(record.data()), N);
}

// A small deterministic generator (no dependence on the library's).
struct Random {
  // The fixed starting state makes every run draw the same numbers; any change in the order or
  // number of calls to Rng (in Sentence, Body or WriteConference) shifts everything generated
  // after it.
  std::uint32_t State = 20261212;
  // Xorshift with shifts 13, 17 and 5: a nonzero state never becomes zero, so the sequence never
  // gets stuck.
  std::uint32_t Next() {
    State ^= State << 13;
    State ^= State >> 17;
    State ^= State << 5;
    return State;
  }
  // Reduces a draw to the range 0 to n - 1 by remainder: a draw of 17 with n = 5 gives 2. n must
  // be at least 1, since zero would be a division by zero.
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint32_t>(n)); }
  // The vector must not be empty, because its size is passed to Below; Users and Words are the
  // only vectors passed here.
  template <class T>
  const T& Pick(const std::vector<T>& items) { return items[static_cast<std::size_t>(Below(static_cast<int>(items.size())))]; }
};

Random Rng;

struct DemoUser {
  std::string Name;
  std::string City;
  // Copied into both UserSecurity and OrgSecurity of the host's user record.
  std::int16_t Security;
  // Conference numbers start at 1; WriteUsers turns each one into a bit of ConferenceFlags.
  std::vector<int> Queue;  // conferences in the reading queue
};

// The order matters: index 0 is never drawn as a message author, index u has read Messages * u / 8
// of each conference, and SFUSERS.DAT and SFUSERS.PTR follow this order.
const std::vector<DemoUser> Users = {
    {"Sysop", "Demo City", 999, {2, 3, 7, 10}},
    {"John Smith", "Springfield, IL", 10, {2, 10}},
    {"Ann Lee", "Oslo", 20, {2, 4, 5}},
    {"Bob Jones", "Austin, TX", 50, {2, 12}},
    {"Guest", "Nowhere", 0, {}},
    {"Eve Adams", "Leeds", 100, {2, 8, 9, 10}},
};

// Each field but Messages is copied into a msgbase::Conference record; Messages is how many
// messages WriteConference generates.
struct DemoConference {
  std::string Name;
  std::int16_t Security;
  bool Exact = false;
  // Five extra security levels; an all-zero array sets none.
  std::array<std::int16_t, 5> Privileged{};
  std::uint16_t EntrySecurity = 0;
  bool Netmail = false, AllowRoute = false, Alias = false, PublicOnly = false;
  std::uint8_t NetworkId = 0;
  std::string NetId;
  int Messages = 0;
};

// Position n gives conference number n + 1 and the files message/SFMSG<nn>. Each entry fills the
// members in declaration order. "Empty Room" has no messages, so its .PTR, .IDX and .DAT are
// written empty; its .LMR still holds one zero pointer per user.
const std::vector<DemoConference> Conferences = {
    {"Main Board", 0, false, {}, 0, false, false, false, false, 0, "", 120},
    {"General Chatter", 10, false, {}, 10, false, false, false, false, 0, "", 80},
    {"Sysop Only", 999, false, {}, 999, false, false, false, false, 0, "", 12},
    {"Exact Twenty", 20, true, {}, 20, false, false, false, false, 0, "", 10},
    {"Privileged Lounge", 500, false, {20, 50, 0, 0, 0}, 500, false, false, false, false, 0, "", 10},
    {"Announcements", 0, false, {}, 999, false, false, false, false, 0, "", 8},
    {"FidoNet Netmail", 10, false, {}, 10, true, true, false, false, 1, "NETMAIL", 15},
    {"Alias Corner", 10, false, {}, 10, false, false, true, false, 0, "", 12},
    {"Public Only", 0, false, {}, 0, false, false, false, true, 0, "", 10},
    {"Programming", 10, false, {}, 10, false, false, false, false, 2, "PROG", 40},
    {"Empty Room", 0, false, {}, 0, false, false, false, false, 0, "", 0},
    {"Trading Post", 50, false, {}, 50, false, false, false, false, 0, "", 20},
};

// All lower case but "ANSI"; Sentence capitalises only the first letter of its first word.
const std::vector<std::string> Words = {
    "the",     "modem",  "board",   "caller",  "message", "door",    "node",    "sysop",   "reply",  "thread",
    "quote",   "tagline", "upload", "download", "baud",   "network", "echo",    "netmail", "file",   "menu",
    "screen",  "colour", "ANSI",    "terminal", "weekend", "meeting", "program", "compiler", "disk",  "speed",
    "tonight", "really", "think",   "about",   "should",  "would",   "never",   "always",  "maybe",  "today",
};

// Callers ask for 2 to 12 words, so text is never empty when its first character is changed.
std::string Sentence(int words) {
  std::string text;
  for (int i = 0; i < words; ++i) text += (i ? " " : "") + Rng.Pick(Words);
  // ASCII upper case by subtracting 32: "modem" becomes "Modem" ('m' 109 to 'M' 77); a first word
  // that is already upper case, such as "ANSI", stays as it is.
  text[0] = static_cast<char>(text[0] >= 'a' && text[0] <= 'z' ? text[0] - 32 : text[0]);
  return text + ".";
}

// The body of message m of a conference: varied lengths, some long lines
// with no blanks, some with more than a screenful of lines.
std::vector<std::string> Body(int m, const std::string& to, bool netmail) {
  // The greeting takes the first word of the addressee: "John Smith" gives "Hello John,"; "All"
  // has no blank, so find returns npos and the whole name is used.
  std::vector<std::string> lines;
  lines.push_back("Hello " + to.substr(0, to.find(' ')) + ",");
  lines.emplace_back();
  // Usually 1 to 3 paragraphs; every seventh message draws 1 to 8, which gives the bodies longer
  // than a screen.
  int paragraphs = 1 + Rng.Below(m % 7 == 0 ? 8 : 3);
  for (int p = 0; p < paragraphs; ++p) {
    std::string paragraph;
    // Each paragraph has 1 to 5 sentences of 4 to 12 words each.
    int sentences = 1 + Rng.Below(5);
    for (int s = 0; s < sentences; ++s) {
      if (s > 0) paragraph += ' ';
      paragraph += Sentence(4 + Rng.Below(9));
    }
    // Stored text is one line per paragraph; the reader wraps it.
    lines.push_back(paragraph);
    // A blank line after each paragraph separates it from the next.
    lines.emplace_back();
  }
  // Every eleventh message gets one 100 to 159 character line with no blanks, made of a single
  // letter chosen by m: message 11 uses 'L', message 22 uses 'W'.
  if (m % 11 == 0) lines.push_back(std::string(100 + Rng.Below(60), static_cast<char>('A' + m % 26)));
  // Every thirteenth message gets 16 short numbered lines.
  if (m % 13 == 0)
    for (int i = 1; i <= 16; ++i) lines.push_back("Line " + std::to_string(i) + " of a long list.");
  lines.push_back("--- VOREK 0.45c");
  // Netmail conferences get an origin line on every message, the others on every fifth.
  if (netmail || m % 5 == 0) lines.push_back(" * Origin: The Demo BBS, Demo City (1:234/56)");
  return lines;
}

// Lines as the host stores them: each followed by 0x01, cut into segments
// of 127 bytes.
std::vector<std::string> Pack(const std::vector<std::string>& lines) {
  // The line breaks are not respected when the text is cut, so a line can run across two segments.
  // With a capacity of 127, 300 bytes of text become segments of 127, 127 and 46 bytes.
  std::string text;
  for (const std::string& line : lines) text += line + '\x01';
  std::vector<std::string> segments;
  // Body never returns an empty vector, so each message gets at least one segment.
  for (std::size_t at = 0; at < text.size(); at += msgbase::TextSegment::Capacity)
    segments.push_back(text.substr(at, msgbase::TextSegment::Capacity));
  return segments;
}

// Zero pads to two digits for 0 to 99: 7 gives "07" and 12 gives "12".
std::string Two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

void WriteConference(int number, const DemoConference& demo, std::string& conferenceFile) {
  Conference c;
  c.Security = demo.Security;
  c.Netmail = demo.Netmail;
  c.Name = demo.Name;
  c.ExactSecurity = demo.Exact;
  c.PublicOnly = demo.PublicOnly;
  // Every conference gets the same deletion, purge and length settings.
  c.CanDelete = true;
  c.PurgeDays = 90;
  c.MaxMsgLength = 99;
  c.PrivilegedSecurity = demo.Privileged;
  c.MsgEntrySecurity = demo.EntrySecurity;
  c.AliasConference = demo.Alias;
  c.NetworkId = demo.NetworkId;
  c.AllowNetRoute = demo.AllowRoute;
  c.NetConferenceId = demo.NetId;
  // Raw holds the record's bytes only after encoding, so this step must come before AppendRecord.
  msgbase::EncodeConference(c);
  AppendRecord(conferenceFile, c.Raw);

  std::string ptr, idx, dat, lmr;
  // The running number of the next text segment in the .DAT file; each message's StartSeg points
  // to where its own segments begin.
  std::uint16_t segment = 0;
  // The number of the latest message that started a thread; it stays 0 until message 1 sets it.
  int threadRoot = 0;
  // Headers are kept until the end because a later reply sets ThreadStart on its root's header, so
  // the .PTR and .IDX files can only be written once every message exists.
  std::vector<MessageHeader> headers;
  for (int m = 1; m <= demo.Messages; ++m) {
    // Below(size - 1) + 1 picks indexes 1 to 5, so the first entry (Sysop) is never an author.
    const DemoUser& from = Users[static_cast<std::size_t>(1 + Rng.Below(static_cast<int>(Users.size()) - 1))];
    // Every seventeenth message goes to "Vorek *" and every nineteenth to "Vorek Sysop"; the
    // others go to a random user, Sysop included.
    std::string to = m % 17 == 0 ? "Vorek *" : m % 19 == 0 ? "Vorek Sysop" : Rng.Pick(Users).Name;
    // A message its author would send to himself goes to "All" instead.
    if (to == from.Name) to = "All";
    MessageHeader h;
    // Month 1 + m % 12, day 1 + m % 28, year 95 and the time from m: message 5 gets "06-06-95
    // 05:35:05".
    h.DateTime = Two(1 + m % 12) + "-" + Two(1 + m % 28) + "-95 " + Two(m % 24) + ":" + Two(m * 7 % 60) + ":" +
                 Two(m * 13 % 60);
    // In an alias conference the odd-numbered messages come from "The <word>" instead of a user
    // name.
    h.From = demo.Alias && m % 2 ? "The " + Rng.Pick(Words) : from.Name;
    h.To = to;
    h.OrgTo = to;
    // Headers are stored in message order, so threadRoot - 1 is the root's index. Messages 2, 3
    // and 4 all take "Re: " and message 1's subject, but message 4 is left out of the thread links
    // below, so it shares its thread only by subject.
    h.Subject = m % 4 == 1 || threadRoot == 0 ? Sentence(2 + Rng.Below(4)) : "Re: " + headers[static_cast<std::size_t>(threadRoot - 1)].Subject;
    h.Netmail = demo.Netmail;
    // Only the even-numbered netmail messages are marked as sent.
    h.MsgSent = demo.Netmail && m % 2 == 0;
    // Every ninth message and all netmail are private, unless the conference allows only public
    // messages.
    h.Private = !demo.PublicOnly && (m % 9 == 0 || demo.Netmail);
    // Every twenty-third message is marked deleted and every third as received.
    h.Deleted = m % 23 == 0;
    h.Received = m % 3 == 0;
    h.ConferenceNumber = static_cast<std::int16_t>(number);
    h.MessageNumber = m;
    // A message is its own original unless it is linked as a reply below.
    h.OriginalNumber = m;
    // In conferences that allow routing, every third message gets a route: message 3 gets
    // "1:234/53".
    if (demo.AllowRoute && m % 3 == 0) h.NetRoute = "1:234/" + std::to_string(50 + m);
    // Every fourth message starts a thread; the next ones answer it.
    if (m % 4 == 1) {
      // Messages 1, 5, 9 and so on start threads.
      threadRoot = m;
    } else if (threadRoot > 0 && m % 4 != 0) {
      // Messages with m % 4 of 2 or 3 point to the latest root, which is flagged as a thread
      // start. For messages 5 to 8: 5 starts the thread, 6 and 7 are linked to it, 8 is not.
      h.ThreadMsg = true;
      h.OriginalNumber = threadRoot;
      // The reference is used before h is pushed, so the push_back cannot invalidate it while it
      // is in use.
      MessageHeader& root = headers[static_cast<std::size_t>(threadRoot - 1)];
      root.ThreadMsg = root.ThreadStart = true;
    }
    // Body draws from Rng after the header's own draws; keeping this order is what makes two runs
    // give the same bytes.
    std::vector<std::string> segments = Pack(Body(m, to, demo.Netmail));
    h.StartSeg = segment;
    h.NumSegs = static_cast<std::uint16_t>(segments.size());
    segment = static_cast<std::uint16_t>(segment + segments.size());
    for (const std::string& text : segments) {
      msgbase::TextSegment s;
      s.Text = text;
      msgbase::EncodeSegment(s);
      AppendRecord(dat, s.Raw);
    }
    headers.push_back(h);
  }
  // Writes each header to the .PTR file and its entry to the .IDX file, in message order, after
  // all thread flags have their final values.
  for (MessageHeader& h : headers) msgbase::AppendHeaderAndIndex(ptr, idx, h);
  // Each user has read a different share of the conference.
  for (std::size_t u = 0; u < Users.size(); ++u) {
    std::array<std::byte, 4> record{};
    util::WriteS32Le(record, 0, static_cast<std::int32_t>(demo.Messages * static_cast<int>(u) / 8));
    AppendRecord(lmr, record);
  }
  // Conference 3 gives ".../message/SFMSG03".
  std::string base = Root + "message/SFMSG" + Two(number);
  Write(base + ".PTR", ptr);
  Write(base + ".IDX", idx);
  Write(base + ".DAT", dat);
  Write(base + ".LMR", lmr);
}

// Writes one SFUSERS.DAT record and one SFUSERS.PTR name record per user, both in Users order, so
// record k of each file is the same user.
void WriteUsers() {
  std::string dat, ptr;
  for (const DemoUser& demo : Users) {
    HostUser u;
    u.LogonName = demo.Name;
    u.CallingFrom = demo.City;
    // Every user gets the same fixed password, dates and counters, so the output does not depend
    // on the clock.
    u.Password = "********";
    u.LastTimeOn = "12-01-26 20:15";
    u.PhoneNumber = "555-0100";
    u.Birthdate = "01-01-70";
    u.UserSecurity = demo.Security;
    u.TimesOn = 42;
    u.TimeLeftToday = 60;
    u.LastMessageConference = 1;
    u.FirstLogOn = "01-01-95";
    u.Subscription = util::PackDate(2027, 5, 12);
    // Conference c sets bit (c - 1) % 8 of byte (c - 1) / 8: conference 10 sets bit 1 (mask 0x02)
    // of byte 1.
    for (int c : demo.Queue)
      u.ConferenceFlags[static_cast<std::size_t>((c - 1) / 8)] |= static_cast<std::uint8_t>(1 << ((c - 1) % 8));
    u.LineLength = 80;
    u.PageLength = 24;
    u.ForeColor = 7;
    u.OrgSecurity = demo.Security;
    u.MessagesLeft = 5;
    msgbase::EncodeHostUser(u);
    AppendRecord(dat, u.Raw);
    // A zeroed record of HostUserNameSize bytes, holding the name as a Pascal string of at most
    // HostUserNameSize - 1 characters.
    std::array<std::byte, msgbase::HostUserNameSize> name{};
    util::WritePascalString(name, 0, msgbase::HostUserNameSize - 1, demo.Name);
    AppendRecord(ptr, name);
  }
  Write(Root + "work/SFUSERS.DAT", dat);
  Write(Root + "work/SFUSERS.PTR", ptr);
}

// Only the first three users get a profile. The biography and tagline files are named by the hash
// of the real name.
void WriteProfiles() {
  struct Demo {
    std::string Name, Alias, OneLiner;
    char Sex;
    std::vector<std::string> Biography, Taglines;
  };
  const std::vector<Demo> profiles = {
      {"Sysop", "The Boss", "Runs this place.", 'M', {"I run the demo BBS.", "Ask me anything."}, {}},
      {"John Smith", "Jsmith", "Modems, compilers and coffee.", 'M',
       {"John from Springfield.", "Writes programs at night, reads mail in the morning."},
       {"All wiyht. Rho sritched mg kegtops awound?", "A closed mouth gathers no foot."}},
      {"Ann Lee", "", "Oslo calling.", 'F', {}, {}},
  };
  std::string file;
  for (const Demo& demo : profiles) {
    users::UserProfile p = users::NewProfile(demo.Name);
    p.Alias = demo.Alias;
    // A user without an alias (Ann Lee) gets an AliasCrc of 0.
    p.AliasCrc = demo.Alias.empty() ? 0 : static_cast<std::int32_t>(util::NameCrc(demo.Alias));
    p.OneLiner = demo.OneLiner;
    p.Sex = demo.Sex;
    p.LinkAlias = true;
    // The last-call time is fixed, so the output does not depend on the clock.
    p.LastOn = util::PackDateTime({2026, 12, 1, 20, 15, 0});
    p.Sessions = 3;
    users::EncodeProfile(p);
    AppendRecord(file, p.Raw);
    std::string hash = util::NameHash(demo.Name);
    std::string bio, tags;
    for (const std::string& line : demo.Biography) bio += line + "\r\n";
    for (const std::string& line : demo.Taglines) tags += line + "\r\n";
    // An empty list writes no file, so Ann Lee gets neither a .ZOT nor a .TAG file.
    if (!bio.empty()) Write(Root + "work/ZOTUSER.BIO/" + hash + ".ZOT", bio);
    if (!tags.empty()) Write(Root + "work/ZOTUSER.BIO/" + hash + ".TAG", tags);
  }
  // Profile records follow the order of the profiles vector.
  Write(Root + "work/USERS.ZOT", file);
}

// A single node record with the two paths at their fixed offsets: the common path ends in "\", the
// message path does not.
void WriteNodeFile() {
  std::array<std::byte, msgbase::NodeRecord::Size> record{};
  util::WritePascalString(record, msgbase::NodeCommonPathAt, msgbase::NodePathLimit, Root + "work\\");
  util::WritePascalString(record, msgbase::NodeMessagePathAt, msgbase::NodePathLimit, Root + "message");
  std::string bytes;
  AppendRecord(bytes, record);
  Write(Root + "SFNODE.DAT", bytes);
}

// Help texts: 0x01 and 0x02 switch to the special colour and back.
void WriteHelp(const std::string& id, const std::vector<std::string>& lines, const std::vector<std::string>& sysop) {
  // Lines end in CR LF; the sysop lines follow a marker line only when some are given.
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  if (!sysop.empty()) {
    text += "\x01SYSOP-ONLY\x02\r\n";
    for (const std::string& line : sysop) text += line + "\r\n";
  }
  Write(Root + "work/" + id + ".HLP", text);
}

void WriteHelpFiles() {
  WriteHelp("ZOT-MAIN",
            {"\x01VOREK main menu\x02", "", "\x01<C>\x02 Change conference      \x01<A>\x02 Alter your reading queue",
             "\x01<R>\x02 Read messages          \x01<E>\x02 Enter a message",
             "\x01<Y>\x02 Scan for your mail     \x01<N>\x02 Read new mail in your queue",
             "\x01<P>\x02 Personal information   \x01<B>\x02 Browse users",
             "\x01<D>\x02 Doors menu             \x01<Q>\x02 Quit back to the BBS",
             "\x01<X>\x02 Expert mode on or off  \x01<^>\x02 Program information",
             "\x01<O>\x02 Offline mail (QWK)     \x01<S>\x02 Search messages",
             "\x01<T>\x02 Read threads: the conference a conversation a line", "",
             "Insert or Ctrl-V shows help on most screens."},
            {"\x01<@>\x02 Conference configuration", "\x01<Z>\x02 Drop to a shell (local console only)",
             "\x01<*>\x02 Key debugging mode"});
  WriteHelp("ZOT-BASE",
            {"\x01Reading messages\x02", "", "\x01<N>\x02 or Enter  next message     \x01<P>\x02  previous message",
             "\x01<F>\x02 page forward            \x01<B>\x02  page back",
             "\x01<R>\x02 reply                   \x01<E>\x02  enter a new message",
             "\x01<I>\x02 message index           \x01<T>\x02  take a tagline from the message",
             "\x01<U>\x02 look up a user          \x01<Q>\x02  quit to the main menu",
             "\x01<L>\x02 look for words in messages",
             "\x01<]>\x02 next in this thread       \x01<[>\x02  previous in this thread",
             "\x01<J>\x02 the thread's list: its first message and every reply"},
            {"\x01<D>\x02 delete or undelete      \x01<S>\x02  save the message to a file",
             "\x01<M>\x02 header editor"});
  WriteHelp("ZOT-MIDX", {"\x01Message index\x02", "", "Arrows move the bar, Enter reads the message under it.",
                         "Ctrl-K and a letter picks a line; <H> highlights a name.",
                         "<T> shows the conference by thread instead."},
            {});
  WriteHelp("ZOT-THRD",
            {"\x01Threads\x02", "",
             "The conference by thread has a line for each conversation, the one",
             "with the latest message last: its subject, how many messages it has",
             "and how many of them are new to you. Enter shows its list; <W> reads",
             "the new messages thread after thread.",
             "A thread's list has its first message and every reply in order.",
             "Enter reads the one under the bar; <T> goes back to the threads.",
             "In the reader, <]> and <[> step through the thread.", "",
             "Two messages are in the same thread when one answers the other (the",
             "thread numbers written with a reply), or when their subjects are",
             "the same without any leading \"Re:\", letter case and blanks aside.",
             "Messages you may not read are not listed or counted."},
            {});
  WriteHelp("ZOT-YOUR", {"\x01Your mail\x02", "", "Messages addressed to you, from every conference you scanned.",
                         "<N> next, <P> previous, <R> reply, <Q> quit."},
            {});
  WriteHelp("ZOT-TUTR", {"\x01How the scans work\x02", "",
                         "The queue scan counts new messages in your reading queue;",
                         "the TO YOU scan finds the ones addressed to you."},
            {});
  // The string is split after "\x01" because a hex escape runs on over every hex digit that
  // follows it, and "F" (like the "C" in "Ctrl") is one.
  WriteHelp("ZOT-EDIT", {"\x01" "Full-screen editor\x02", "", "Type your text; lines wrap by themselves.",
                         "Ctrl-Z saves. Esc gives the command line: <S>ave, <A>bort, <Q>uote,",
                         "<Z>ignature, and <L> checks the spelling.",
                         "\x01" "Ctrl-U\x02 undoes the last change, again and again back to the text you",
                         "started with; \x01" "Ctrl-R\x02 redoes what you undid. A run of typing is one change.",
                         "\x01" "Ctrl-K L\x02 (or Esc, L) checks the spelling of the whole message: each word",
                         "the dictionary does not know is marked, with suggestions below. Press",
                         "its digit to take one, <R> to type your own, <S> to skip it, <A> to skip",
                         "it everywhere, <W> to add it to your own words, <Q> to stop. Quotes,",
                         "words with digits and addresses are not checked. In your personal",
                         "information, <K> has you asked to check before each message is saved."},
            {"Sysops may import a file with <I>."});
  WriteHelp("ZOT-QUOT", {"\x01Quote box\x02", "", "Mark lines with Space, then press <Q> to quote them."}, {});
  WriteHelp("ZOT-PERS", {"\x01Personal information\x02", "", "Alias, one-liner, signature, taglines and biography.",
                         "<K>: be asked to check your spelling before a message is saved."},
            {"Sysops also set group, sex and adult access."});
  WriteHelp("ZOT-USER", {"\x01Host user editor\x02", "", "Letters in brackets change the field beside them."},
            {"Changes are written to SFUSERS.DAT when you leave a record."});
  WriteHelp("ZOT-QWK",
            {"\x01Offline mail\x02", "", "\x01<D>\x02 packs your new mail into a QWK packet and sends it by ZMODEM.",
             "After it has arrived you may move your last-read pointers past it.",
             "\x01<U>\x02 takes a REP packet of replies from your offline reader by ZMODEM;",
             "each reply is stored as if typed here, and a line says where it went.",
             "\x01<S>\x02 chooses the conferences (your reading queue or a list) and limits."},
            {"At the console the packets go to and come from qwk.directory."});
  WriteHelp("ZOT-SRCH", {"\x01Search\x02", "",
                         "Words must all occur, as whole words; letters match in either case,",
                         "with or without accents. \"a phrase\": its words in that order.",
                         "cats OR dogs: either. NOT cats (or -cats): without it. comput*: a word",
                         "that begins so. from:smith to:ann subject:modem: in that field only.",
                         "The best matches come first (or the newest, if you ask), each with a",
                         "line of its text around the words found.", "",
                         "\x01Reading the hits\x02 <N> next, <P> previous, <R> reply, <Q> quit.",
                         "Your last-read pointers stay."},
            {"The search index is brought up to date before each search; vorek INDEX",
             "does it for the whole board from a shell or the nightly event."});
  WriteHelp("ZOT-QUE", {"\x01Reading queue\x02", "", "Space adds or removes the conference under the bar."}, {});
  // Split for the same reason: the "C" of "Conferences" would otherwise become part of the escape.
  WriteHelp("ZOT-CONF", {"\x01" "Conferences\x02", "", "Pick a conference by its line; <S> sorts by name or number."},
            {"<L> lists last message numbers and last-read pointers."});
}

// Lines end in CR LF and comments start with ";"; the paths come from Root, so the file names this
// demo's own directories.
void WriteConfiguration() {
  Write(Root + "node1/VOREK.CFG",
        "; VOREK configuration for node 1 of the demo BBS\r\n"
        "work.directory=" + Root + "temp\r\n"
        "; who the caller is when VOREK starts without a drop file\r\n"
        "default.bbspath=" + Root + "\r\n"
        "default.name=SYSOP\r\n"
        "default.security=999\r\n"
        "default.usernumber=0\r\n"
        "allow.alias=TRUE\r\n"
        "allow.quotebox=TRUE\r\n"
        "bbs.citystate=Demo City\r\n"
        "dravik.code=DEMO-0001\r\n"
        "; the installation's code in every message's identification line (7 characters)\r\n"
        "site.code=DEMOBBS\r\n"
        "sysop.security=999\r\n"
        "showlast.msg=3\r\n"
        "; offline mail: the board's id, and where packets go at the console\r\n"
        "qwk.bbsid=DEMOBBS\r\n"
        "qwk.directory=" + Root + "qwk\r\n"
        "; the caller's line behind COM1: stdio (the default), fd:<n> for an inherited\r\n"
        "; socket (telnet; fd:<n>:raw for none), or a serial device such as /dev/ttyS0\r\n"
        "comport.1=stdio\r\n"
        "door_a.61=Trade Wars 2002\r\n"
        "door_c.63=Legend of the Red Dragon\r\n");
  // Lines of "number,name"; numbers 1 and 2 match the NetworkId of "FidoNet Netmail" and
  // "Programming".
  Write(Root + "message/NET.ID", "1,FidoNet\r\n2,DemoNet\r\n");
}

// The session start is the only value here that changes from run to run.
void WriteDropFile() {
  host::DropInfo drop;
  drop.UserNumber = 0;
  drop.UserName = "SYSOP";
  drop.FirstName = "SYSOP";
  // A rate of 0 marks a caller at the console.
  drop.BaudRate = 0;  // at the console
  drop.ComPort = 1;
  drop.MinutesLeft = 60;
  drop.BbsPath = Root;
  drop.AnsiFlag = "TRUE";
  drop.SecurityLevel = 999;
  drop.SessionStart = util::SecondsSinceMidnight();
  drop.SecondsAllowed = 3600;
  drop.CallerRateFlag = "TRUE";
  drop.LockedRate = 38400;
  drop.ErrorCorrection = "TRUE";
  drop.LastConference = 1;
  drop.NodeNumber = 1;
  drop.City = "Demo City";
  if (int error = host::WriteDropFile(Root + "SFDOORS.DAT", drop); error != 0) Fail("SFDOORS.DAT", error);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  constexpr const char* Usage =
      "Usage: vorek-mkdemo DIR\n"
      "\n"
      "Lays out a complete demo BBS under DIR (created when missing; laid out afresh\n"
      "when it is there): the host's node, conference and user files, message bases,\n"
      "help files, a drop file for the sysop and node1/VOREK.CFG. Then, in DIR/node1:\n"
      "  vorek DIR/SFDOORS.DAT\n";
  // A result of 0 or more is the exit code for an option that has been answered; a negative result
  // means carry on.
  int answered = platform::AnswerOptions(arguments, Usage, "vorek-mkdemo (VOREK 0.45c)\n", 2);
  if (answered >= 0) return answered;
  // Exactly one argument, the directory, is needed; anything else prints the usage and exits with
  // 2.
  if (argc != 2) {
    std::fprintf(stderr, "%s", Usage);
    return 2;
  }
  std::error_code error;
  std::filesystem::path root = std::filesystem::absolute(argv[1], error);
  // create_directories also makes missing parents and does nothing for a directory that already
  // exists.
  for (const char* sub : {"message", "work", "work/ZOTUSER.BIO", "temp", "qwk", "node1"}) std::filesystem::create_directories(root / sub, error);
  if (error) {
    std::fprintf(stderr, "vorek-mkdemo: cannot create %s: %s\n", root.c_str(), error.message().c_str());
    return 1;
  }
  // The trailing "/" lets the writers append relative names directly.
  Root = root.string() + "/";

  // conferenceFile collects one record per WriteConference call and is written once after the
  // loop. Changing the order of these calls changes what Rng draws for each part.
  WriteNodeFile();
  std::string conferenceFile;
  for (std::size_t n = 0; n < Conferences.size(); ++n)
    WriteConference(static_cast<int>(n) + 1, Conferences[n], conferenceFile);
  Write(Root + "SFMCONF.DAT", conferenceFile);
  WriteUsers();
  WriteProfiles();
  WriteHelpFiles();
  WriteConfiguration();
  WriteDropFile();
  return 0;
}
