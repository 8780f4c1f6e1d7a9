// Message search driven in-process: a table of queries against a small
// base, answered from the index and by reading the base alike, privacy,
// and Space ending a long search.
#include "reader/message_search.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <random>

#include "support/reader_fixture.h"

namespace {

using namespace reader;

struct Stored {
  std::string To, From, Subject, Text;
  bool Private = false, Deleted = false;
};

class SearchTest : public ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    users::Profiles.CurrentProfile = users::NewProfile("Ann Lee");
  }
  // Conference n with these messages, their text packed 127 bytes to a
  // segment as the host packs it.
  void Write(int n, const std::vector<Stored>& messages) {
    std::string ptr, idx, dat;
    for (std::size_t i = 0; i < messages.size(); ++i) {
      const Stored& m = messages[i];
      msgbase::MessageHeader h;
      h.To = m.To;
      h.From = m.From;
      h.Subject = m.Subject;
      h.Private = m.Private;
      h.Deleted = m.Deleted;
      h.DateTime = "12-13-26 10:00:00";
      h.MessageNumber = static_cast<std::int32_t>(i + 1);
      msgbase::AppendTextSegments(dat, m.Text, h);
      msgbase::AppendHeaderAndIndex(ptr, idx, h);
    }
    testsupport::WriteFile(Base(n) + ".PTR", ptr);
    testsupport::WriteFile(Base(n) + ".IDX", idx);
    testsupport::WriteFile(Base(n) + ".DAT", dat);
    testsupport::WriteFile(Base(n) + ".LMR", std::string(4, '\0'));
  }
  void Board() {
    WriteConferenceFile(2);
    Write(1, {
                 {"All", "Bob Jones", "Modem speeds", "Which modem do you use?\x01I have a 2400 baud one."},
                 {"All", "Carl Cox", "Caf\x82 meeting", "Meet at the CAF\x90 tonight.\x01"},
                 // "modem" split across the first two segments
                 {"All", "Dan Day", "Long one", std::string(124, 'x') + " modem is here\x01"},
                 {"Ann Lee", "Bob Jones", "Secret", "A private modem for Ann.\x01", true},
                 {"Bob Jones", "Ann Lee", "Re: Secret", "Her private modem reply.\x01", true},
                 {"Bob Jones", "Carl Cox", "Not hers", "Somebody else's private modem.\x01", true},
                 {"All", "Eve Adams", "Gone", "A deleted modem message.\x01", false, true},
             });
    Write(2, {{"All", "Fay Fox", "Other conference", "The baud rate of this modem.\x01"}});
    Enter(1);
  }
  std::vector<std::string> Search(const std::string& query, SearchIn in, SearchWhere where = SearchWhere::All,
                                  SearchOutcome* said = nullptr) {
    SearchRequest request;
    request.Query = query;
    request.In = in;
    request.Where = where;
    request.Conference = 1;
    std::vector<std::string> hits;
    SearchOutcome outcome = SearchMessages(
        request,
        [&hits](const SearchHit& hit) {
          hits.push_back(std::to_string(hit.Conference) + ":" + std::to_string(hit.Number));
          return true;
        },
        {});
    if (said != nullptr) *said = outcome;
    return hits;
  }
};

TEST_F(SearchTest, QueriesFindWhatTheCallerMayRead) {
  Board();
  struct Case {
    const char* Query;
    SearchIn In;
    SearchWhere Where;
    std::uint16_t Security;
    std::vector<std::string> Hits;
  };
  using H = SearchIn;
  using W = SearchWhere;
  const std::vector<Case> cases = {
      {"MODEM", H::Headers, W::All, 10, {"1:1"}},
      {"modem", H::Text, W::All, 10, {"1:1", "1:3", "1:4", "1:5", "2:1"}},   // not another's private, not deleted
      {"modem", H::Text, W::All, 999, {"1:1", "1:3", "1:4", "1:5", "1:6", "2:1"}},  // a sysop: private too
      {"modem", H::Both, W::Conference, 10, {"1:1", "1:3", "1:4", "1:5"}},
      {"modems", H::Both, W::All, 10, {}},                               // whole words
      {"mode", H::Both, W::All, 10, {}},
      {"caf\x90", H::Both, W::All, 10, {"1:2"}},                         // É finds é and É
      {"cafe", H::Both, W::All, 10, {"1:2"}},                            // and the letter without its accent
      {"baud modem", H::Text, W::All, 10, {"1:1", "2:1"}},               // every word
      {"\"2400 baud\"", H::Text, W::All, 10, {"1:1"}},                   // a phrase
      {"\"baud 2400\"", H::Text, W::All, 10, {}},
      {"\"modem do you\"", H::Text, W::All, 10, {"1:1"}},
      {"\"use? i have\"", H::Text, W::All, 10, {"1:1"}},                 // across a line end
      {"\"modem is here\"", H::Text, W::All, 10, {"1:3"}},               // across two stored segments
      {"secret ann", H::Both, W::All, 10, {"1:4", "1:5"}},               // one word in a header, one in the text
      {"secret ann", H::Headers, W::All, 10, {"1:4", "1:5"}},            // To and From count
      {"baud OR secret", H::Both, W::All, 10, {"1:1", "1:4", "1:5", "2:1"}},
      {"modem NOT baud", H::Text, W::All, 10, {"1:3", "1:4", "1:5"}},
      {"modem -private", H::Text, W::All, 10, {"1:1", "1:3", "2:1"}},
      {"modem NOT private OR baud", H::Text, W::All, 10, {"1:3"}},        // NOT before words joined by OR
      {"mod*", H::Headers, W::All, 10, {"1:1"}},                         // a word's beginning
      {"priv*", H::Text, W::All, 10, {"1:4", "1:5"}},
      {"\"2400 ba\"*", H::Text, W::All, 10, {"1:1"}},
      {"from:bob", H::Both, W::All, 10, {"1:1", "1:4"}},                 // not "to: Bob Jones"
      {"to:ann", H::Text, W::All, 10, {"1:4"}},                          // a field whatever "In" says
      {"subject:secret", H::Both, W::All, 10, {"1:4", "1:5"}},
      {"subject:modem", H::Both, W::All, 10, {"1:1"}},
      {"from:\"carl cox\" meeting", H::Both, W::All, 10, {"1:2"}},
      {"somebody", H::Text, W::All, 999, {"1:6"}},
      {"gone", H::Headers, W::All, 999, {}},                             // deleted: never
  };
  for (bool indexed : {true, false}) {
    config::Settings.SearchIndex = indexed ? "" : "OFF";
    for (const Case& c : cases) {
      host::Drop.SecurityLevel = c.Security;
      SearchOutcome outcome;
      std::vector<std::string> hits = Search(c.Query, c.In, c.Where, &outcome);
      std::sort(hits.begin(), hits.end());  // the index ranks them
      EXPECT_EQ(hits, c.Hits) << c.Query << " at security " << c.Security << (indexed ? ", indexed" : ", scanned");
      EXPECT_EQ(outcome.FromIndex, indexed) << c.Query;
      EXPECT_EQ(outcome.Problem, "") << c.Query;
    }
  }
}

// A query the language does not take is answered with one line saying
// what is wrong, and nothing is searched.
TEST_F(SearchTest, AQueryTheLanguageDoesNotTakeIsSaidInALine) {
  Board();
  for (const char* query : {"", "   ", "modem OR", "OR modem", "NOT modem", "-modem", "modem NOT", "\"modem",
                            "from:", "*", "modem AND OR baud", "--- NOT"}) {
    SearchOutcome outcome;
    EXPECT_TRUE(Search(query, SearchIn::Both, SearchWhere::All, &outcome).empty()) << query;
    EXPECT_NE(outcome.Problem, "") << query;
    EXPECT_EQ(outcome.Problem.find('\n'), std::string::npos) << query;
  }
}

// A conference whose text cannot be read is left out and named; the rest
// is searched.
TEST_F(SearchTest, AFileThatCannotBeReadIsNamed) {
  Board();
  std::filesystem::remove(Base(2) + ".DAT");
  std::filesystem::create_directory(Base(2) + ".DAT");
  SearchRequest request;
  request.Query = "modem";
  request.In = SearchIn::Text;
  std::vector<std::int16_t> conferences;
  SearchOutcome outcome = SearchMessages(
      request,
      [&conferences](const SearchHit& hit) {
        conferences.push_back(hit.Conference);
        return true;
      },
      {});
  EXPECT_EQ(conferences, (std::vector<std::int16_t>{1, 1, 1, 1}));
  EXPECT_NE(outcome.Failure.find("SFMSG02.DAT"), std::string::npos) << outcome.Failure;
}

// The hits read with the personal reader, counted against the hits; the
// caller is back in his conference afterwards, his pointers as they were.
TEST_F(SearchTest, TheHitsAreReadAcrossConferences) {
  Board();
  std::int32_t lmr = LmrOnDisk(1);
  line_.Type("modem\rabb");
  // Keys typed ahead of the search are dropped; these come while it asks.
  long long at = clock_.NowMs;
  for (const char* key : {"y", "q"}) clock_.KeysAt(at += 10000, key);
  SearchScreen(1);
  std::string sent = line_.Take();
  EXPECT_NE(sent.find(" message(s) found."), std::string::npos);
  EXPECT_NE(sent.find("1 of 5"), std::string::npos);
  EXPECT_EQ(msgbase::CurrentConferenceInfo.Number, 1);
  EXPECT_EQ(LmrOnDisk(1), lmr);
  EXPECT_TRUE(FoundList.empty());  // the TO YOU queue as it was
}

// The caller's search screen: a Space typed once the first hit is listed
// stops a search of thousands within one line; his pointers stay.
TEST_F(SearchTest, SpaceEndsALongSearchAndNothingMoves) {
  struct SpaceAfterFirstHit : testsupport::FakeCallerLine {
    bool ByteWaiting() override {
      if (Incoming.empty()) return false;
      return Incoming.front() != ' ' || Sent.find("Bob Jones") != std::string::npos;
    }
  };
  SpaceAfterFirstHit line;
  terminal::SetCallerLine(&line);
  WriteConferenceFile(1);
  Write(1, std::vector<Stored>(3000, Stored{"All", "Bob Jones", "Modem", "modem\x01"}));
  Enter(1);
  std::int32_t lmr = LmrOnDisk(1);
  line.Type("modem\rabb n");
  SearchScreen(1);
  std::size_t listed = 0;
  for (std::size_t at = line.Sent.find("Bob Jones"); at != std::string::npos; at = line.Sent.find("Bob Jones", at + 1))
    ++listed;
  EXPECT_LE(listed, 2u);
  EXPECT_NE(line.Sent.find("Search stopped."), std::string::npos);
  EXPECT_EQ(LmrOnDisk(1), lmr);
  terminal::SetCallerLine(&line_);
}

// A header another program wrote reaches the hit list through the reader's
// rule: no title string, no report request, no answerback.
TEST_F(SearchTest, HitsShowHeadersAsTheReaderShowsThem) {
  WriteConferenceFile(1);
  Write(1, {{"All", "Evil\x1b]0;pwned\x07", "Modem\x1b[6n\x05", "modem\x01"}});
  Enter(1);
  line_.Type("modem\rabb");
  long long at = clock_.NowMs;
  for (const char* key : {"n"}) clock_.KeysAt(at += 10000, key);
  SearchScreen(1);
  std::string sent = line_.Take();
  ASSERT_NE(sent.find("message(s) found."), std::string::npos) << sent;
  EXPECT_EQ(sent.find("\x1b]0;"), std::string::npos);
  EXPECT_EQ(sent.find("\x1b[6n"), std::string::npos);
  EXPECT_EQ(sent.find('\x05'), std::string::npos);
  EXPECT_NE(sent.find("Evil?]0;pwned"), std::string::npos);
}

// Enter takes the questions' defaults (every conference he may enter,
// headers and text, best first); the hits come a screen at a time (ten,
// each with its line of text), "More" asked after each, and N ends the
// list there.
TEST_F(SearchTest, DefaultsAndAScreenOfHitsAtATime) {
  WriteConferenceFile(2);
  Write(1, std::vector<Stored>(30, Stored{"All", "Bob Jones", "Modem", "text\x01"}));
  Write(2, std::vector<Stored>(15, Stored{"All", "Cy Dee", "Other", "a modem\x01"}));
  Enter(1);
  line_.Type("modem\r\r\r\r");
  long long at = clock_.NowMs;
  for (const char* key : {"\r", "n", "n"}) clock_.KeysAt(at += 10000, key);
  SearchScreen(1);
  std::string sent = line_.Take();
  EXPECT_FALSE(terminal::Term.SessionEnded);
  EXPECT_NE(sent.find("[A]? All"), std::string::npos) << sent;
  EXPECT_NE(sent.find("[B]? Both"), std::string::npos) << sent;
  EXPECT_NE(sent.find("[B]? Best"), std::string::npos) << sent;
  std::size_t mores = 0;
  for (std::size_t p = sent.find("More "); p != std::string::npos; p = sent.find("More ", p + 1)) ++mores;
  EXPECT_EQ(mores, 2u) << sent;
  EXPECT_NE(sent.find("20\x1b[0;35m message(s) found."), std::string::npos) << sent;
  EXPECT_EQ(sent.find("Search stopped."), std::string::npos);
}

// The index holds nothing that decides who may see a message: a header
// that another node marks deleted, or private to someone else, after it
// was indexed is not shown.
TEST_F(SearchTest, WhoMaySeeAHitIsDecidedFromItsHeaderAsItIsNow) {
  Board();
  auto sorted = [this](const char* query) {
    SearchOutcome outcome;
    std::vector<std::string> hits = Search(query, SearchIn::Text, SearchWhere::All, &outcome);
    EXPECT_TRUE(outcome.FromIndex);
    std::sort(hits.begin(), hits.end());
    return hits;
  };
  EXPECT_EQ(sorted("modem"), (std::vector<std::string>{"1:1", "1:3", "1:4", "1:5", "2:1"}));
  for (std::int32_t record : {1, 3}) {
    std::array<std::byte, msgbase::MessageHeader::Size> raw{};
    ASSERT_EQ(platform::ReadRecord(Base(1) + ".PTR", raw.size(), static_cast<std::uint32_t>(record - 1), raw),
              platform::DosOk);
    msgbase::MessageHeader h = msgbase::DecodeHeader(raw);
    if (record == 1) h.Deleted = true;
    else h.Private = true, h.To = "Carl Cox";
    msgbase::EncodeHeader(h);
    ASSERT_EQ(platform::WriteRecord(Base(1) + ".PTR", raw.size(), static_cast<std::uint32_t>(record - 1), h.Raw),
              platform::DosOk);
  }
  EXPECT_EQ(sorted("modem"), (std::vector<std::string>{"1:4", "1:5", "2:1"}));
}

// Random boards and random queries: the index finds exactly what reading
// the base finds, in every scope.
TEST_F(SearchTest, TheIndexFindsWhatReadingTheBaseFinds) {
  std::mt19937 random(7);
  const std::vector<std::string> words = {"modem", "Modems", "baud", "CAF\x90", "caf\x82", "cafe", "terminal",
                                          "screen", "node", "Sysop", "echo", "2400", "x", "don't", "e-mail"};
  const std::vector<std::string> names = {"Ann Lee", "Bob Jones", "Carl Cox", "All"};
  auto pick = [&random](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  auto phrase = [&](int most) {
    std::string text;
    for (int n = 1 + static_cast<int>(random() % static_cast<unsigned>(most)); n > 0; --n)
      text += pick(words) + (random() % 5 == 0 ? ", " : random() % 7 == 0 ? "\x01" : " ");
    return text;
  };
  auto atom = [&]() -> std::string {
    switch (random() % 6) {
      case 0: return "\"" + pick(words) + " " + pick(words) + "\"";
      case 1: return pick({"mo", "ba", "ca", "te", "sys", "no", "ec"}) + "*";
      case 2: return "from:" + pick(names).substr(0, 3) + "*";
      case 3: return "subject:" + pick(words);
      default: return pick(words);
    }
  };
  std::size_t compared = 0, found = 0;
  for (int board = 0; board < 3; ++board) {
    WriteConferenceFile(2);
    for (int n = 1; n <= 2; ++n) {
      std::vector<Stored> messages;
      for (int m = 0; m < 40; ++m)
        messages.push_back({pick(names), pick(names), phrase(4), phrase(30), random() % 6 == 0, random() % 9 == 0});
      Write(n, messages);
    }
    Enter(1);
    for (int q = 0; q < 40; ++q) {
      std::string query = atom();
      for (int more = static_cast<int>(random() % 3); more > 0; --more)
        query += (random() % 3 == 0 ? " NOT " : random() % 2 == 0 ? " OR " : " ") + atom();
      for (SearchIn in : {SearchIn::Headers, SearchIn::Text, SearchIn::Both}) {
        std::vector<std::string> results[2];
        for (bool indexed : {true, false}) {
          config::Settings.SearchIndex = indexed ? "" : "OFF";
          SearchOutcome outcome;
          results[indexed] = Search(query, in, SearchWhere::All, &outcome);
          ASSERT_EQ(outcome.Problem, "") << query;
          ASSERT_EQ(outcome.FromIndex, indexed) << query;
          std::sort(results[indexed].begin(), results[indexed].end());
        }
        EXPECT_EQ(results[true], results[false]) << query << " in " << static_cast<int>(in) << " on board " << board;
        ++compared;
        found += results[false].size();
      }
    }
  }
  EXPECT_EQ(compared, 360u);
  EXPECT_GT(found, 200u);  // the queries find things, not only nothing
}

// Why the index was not used is in the sysop's log once a session, not
// once a search; the caller gets his hits from the base.
TEST_F(SearchTest, WhyTheIndexWasNotUsedIsLoggedOnce) {
  Board();
  config::Settings.SearchIndex = dir_ / "gone-away/ZOTSRCH.FTS";
  for (int search = 0; search < 3; ++search) {
    SearchOutcome outcome;
    EXPECT_EQ(Search("baud", SearchIn::Text, SearchWhere::All, &outcome), (std::vector<std::string>{"1:1", "2:1"}));
    EXPECT_FALSE(outcome.FromIndex);
  }
  std::string log = testsupport::ReadFile("ZOT_ERR.LOG");
  std::size_t lines = 0;
  const std::string said = "gone-away/ZOTSRCH.FTS cannot be used";
  for (std::size_t at = log.find(said); at != std::string::npos; at = log.find(said, at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << log;
  EXPECT_NE(log.find("Search reads the message base: the search index"), std::string::npos) << log;
}

}  // namespace
