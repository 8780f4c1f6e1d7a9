// Offline mail driven in-process: what a packet holds (the reader's privacy
// rules, the last-read pointers, the limits), and what becomes of each reply
// of a REP, hostile ones included.
#include "offline/offline_mail.h"

#include "config/settings.h"
#include "offline/qwk_packet.h"
#include "platform/zip_archive.h"
#include "support/qwk_reader.h"
#include "support/reader_fixture.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "msgbase/store_message.h"
#include "users/reply_marks.h"

namespace {

class OfflineMailTest : public ReaderTest {
 protected:
  void SetUp() override {
    ReaderTest::SetUp();
    config::Settings.WorkDirectory = dir_.Path().string();
    config::Settings.QwkBbsId = "BOARD";
    config::Settings.QwkConferenceLimit = 500;
    config::Settings.QwkTotalLimit = 2500;
    config::Settings.QwkUploadLimitK = 1024;
    users::PrepareProfileFile();
    users::Profiles.CurrentProfile = users::NewProfile("Ann Lee");
  }

  // Conferences 1 to 3: 3 read-only below security 100, 2 public only.
  void Board() {
    std::string bytes;
    for (int n = 1; n <= 3; ++n) {
      msgbase::Conference c;
      c.Name = "Conference " + std::to_string(n);
      c.PublicOnly = n == 2;
      c.MsgEntrySecurity = n == 3 ? 100 : 0;
      msgbase::EncodeConference(c);
      bytes.append(reinterpret_cast<const char*>(c.Raw.data()), c.Raw.size());
    }
    testsupport::WriteFile(dir_ / "SFMCONF.DAT", bytes);
    WriteMessages(1,
                  {{"All"},                                  // 1: already read
                   {"All"},                                  // 2
                   {"Bob Jones", "Carl Cox", true},          // 3: somebody else's private mail
                   {"Ann Lee", "Bob Jones", true},           // 4: private, to her
                   {"Bob Jones", "Ann Lee", true},           // 5: private, from her
                   {"All", "Bob Jones", false, true}},       // 6: deleted
                  1);
    WriteMessages(2, {{"All"}, {"All"}, {"All"}}, 0);
    WriteMessages(3, {}, 0);
    Enter(1);
  }

  std::vector<testsupport::QwkMessage> Packed(const offline::PackedPacket& packet,
                                              std::vector<platform::ZipMember>* members = nullptr) {
    std::vector<platform::ZipMember> read;
    std::string failure;
    EXPECT_TRUE(platform::ReadZipArchive(packet.Archive, {}, read, failure)) << failure;
    std::string dat;
    for (const auto& m : read)
      if (m.Name == "MESSAGES.DAT") dat = m.Bytes;
    if (members) *members = read;
    return testsupport::ReadMessagesDat(dat);
  }

  std::string Rep(const std::vector<testsupport::RepReply>& replies, const std::string& id = "BOARD",
                  const std::string& member = "BOARD.MSG") {
    return testsupport::ZipOf(dir_ / ("BOARD" + std::to_string(++reps_) + ".REP"),
                              {{member, testsupport::WriteRepMessages(id, replies)}});
  }
  int reps_ = 0;

  // Six replies to conference 1, each its own.
  std::vector<testsupport::RepReply> SixReplies() {
    std::vector<testsupport::RepReply> replies;
    for (int i = 1; i <= 6; ++i) {
      testsupport::RepReply r;
      r.To = "BOB JONES";
      r.Subject = "Reply " + std::to_string(i);
      r.Lines = {"Reply number " + std::to_string(i) + "."};
      replies.push_back(r);
    }
    return replies;
  }

  // How many headers of conference 1 carry each subject.
  std::map<std::string, int> SubjectsStored(int conference = 1) {
    std::map<std::string, int> count;
    std::string ptr = testsupport::ReadFile(Base(conference) + ".PTR");
    for (std::size_t k = 1; k <= ptr.size() / 256; ++k) ++count[HeaderOnDisk(conference, static_cast<int>(k)).Subject];
    return count;
  }
};

TEST_F(OfflineMailTest, APacketHoldsWhatTheReaderWouldShowAboveThePointers) {
  struct Case {
    std::uint16_t Security;
    std::vector<std::string> Conference1;  // message numbers packed
    std::uint32_t Total;                   // leaves two for conference 2
  };
  for (const Case& c : {Case{10, {"2", "4", "5"}, 5}, Case{999, {"2", "3", "4", "5"}, 6}}) {
    host::Drop.SecurityLevel = c.Security;
    Board();
    users::OfflineSettings settings;
    settings.QueueOnly = false;
    settings.Chosen = {1, 2};
    settings.Total = c.Total;
    offline::PackedPacket packet = offline::BuildPacket(settings, {});
    ASSERT_EQ(packet.Failure, "");
    std::vector<platform::ZipMember> members;
    auto messages = Packed(packet, &members);
    std::vector<std::string> first, second;
    for (const auto& m : messages) (m.Conference == 1 ? first : second).push_back(m.Number);
    EXPECT_EQ(first, c.Conference1) << c.Security;
    EXPECT_EQ(second, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(packet.Messages, messages.size());
    // Logical numbers run on; the personal index points at her message.
    for (std::size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(messages[i].Logical, static_cast<int>(i + 1));
    std::set<std::string> names;
    std::string personal;
    for (const auto& m : members) {
      names.insert(m.Name);
      if (m.Name == "PERSONAL.NDX") personal = m.Bytes;
    }
    for (const char* name : {"CONTROL.DAT", "MESSAGES.DAT", "DOOR.ID", "HELLO", "NEWS", "GOODBYE", "001.NDX", "002.NDX",
                             "PERSONAL.NDX"})
      EXPECT_TRUE(names.count(name)) << name;
    auto index = testsupport::ReadNdx(personal);
    ASSERT_EQ(index.size(), 1u);
    auto to = std::find_if(messages.begin(), messages.end(), [](const auto& m) { return m.To == "Ann Lee"; });
    ASSERT_NE(to, messages.end());
    EXPECT_EQ(index[0].first, to->HeaderBlock);
    EXPECT_EQ(to->Status, '+');

    // Nothing moves until the caller says the packet arrived.
    EXPECT_EQ(LmrOnDisk(1), 1);
    offline::MovePointersTo(packet);
    EXPECT_EQ(LmrOnDisk(1), 5);
    EXPECT_EQ(LmrOnDisk(2), 2);
    platform::RemoveDirectoryTree(packet.Directory);
  }
}

TEST_F(OfflineMailTest, EachReplyIsStoredOrRefusedWithItsReason) {
  Board();
  testsupport::RepReply good;
  good.To = "BOB JONES";
  good.From = "EVIL SYSOP";  // never the sender
  good.Subject = "Re: Subject 2";
  good.Reference = "2";
  good.Lines = {"Hello Bob,", "", "this came offline."};
  testsupport::RepReply unknown = good, readOnly = good, publicOnly = good, sysops = good, empty = good;
  unknown.Conference = 9;
  readOnly.Conference = 3;
  publicOnly.Conference = 2;
  publicOnly.Status = '+';
  sysops.To = "VOREK SYSOP";
  empty.Lines = {"", "   "};
  offline::ReplyReport report = offline::StoreReplies(Rep({good, unknown, readOnly, publicOnly, sysops, empty}));
  ASSERT_FALSE(report.Refused);
  EXPECT_EQ(report.Stored, 1u);
  EXPECT_EQ(report.Lines, (std::vector<std::string>{
                              "Message 1 \"Re: Subject 2\": stored in conference 1 as message #7.",
                              "Message 2 \"Re: Subject 2\": not stored, conference 9 is not one you may enter.",
                              "Message 3 \"Re: Subject 2\": not stored, conference 3 is read-only.",
                              "Message 4 \"Re: Subject 2\": not stored, conference 2 takes public messages only.",
                              "Message 5 \"Re: Subject 2\": not stored, only a sysop can send a message to Vorek Sysop.",
                              "Message 6 \"Re: Subject 2\": not stored, it has no text.",
                          }));
  msgbase::MessageHeader stored = HeaderOnDisk(1, 7);
  EXPECT_EQ(stored.From, "Ann Lee");
  EXPECT_EQ(stored.To, "Bob Jones");
  EXPECT_EQ(stored.Subject, "Re: Subject 2");

  // The same packet again stores nothing twice.
  report = offline::StoreReplies(Rep({good}));
  EXPECT_EQ(report.Lines, (std::vector<std::string>{"Message 1 \"Re: Subject 2\": already stored from an earlier upload."}));
  EXPECT_EQ(testsupport::ReadFile(Base(1) + ".PTR").size(), 7u * 256);
}

TEST_F(OfflineMailTest, APacketRefusedWholeStoresNothing) {
  Board();
  testsupport::RepReply good;
  struct Case {
    const char* Name;
    std::string Path;
    std::string Line;
  };
  testsupport::WriteFile(dir_ / "GARBAGE.REP", "not a zip at all");
  for (const Case& c : std::vector<Case>{
           {"another board", Rep({good}, "OTHER"),
            "The reply packet was refused: the reply packet is for another board (OTHER)."},
           {"no message file", Rep({good}, "BOARD", "OTHER.MSG"), "The reply packet was refused: it holds no BOARD.MSG."},
           {"a path", Rep({good}, "BOARD", "../BOARD.MSG"),
            "The reply packet was refused: the archive holds a file with a path or a name that is not allowed."},
           {"not an archive", dir_ / "GARBAGE.REP", ""},
       }) {
    offline::ReplyReport report = offline::StoreReplies(c.Path);
    EXPECT_TRUE(report.Refused) << c.Name;
    ASSERT_EQ(report.Lines.size(), 1u) << c.Name;
    if (!c.Line.empty()) {
      EXPECT_EQ(report.Lines[0], c.Line) << c.Name;
    }
    EXPECT_EQ(testsupport::ReadFile(Base(1) + ".PTR").size(), 6u * 256) << c.Name;
  }
}

// The REP that multimail 0.52 wrote for a packet of ours: a reply typed in
// it to message 9 of the demo board, put into conference 3, its subject
// carried QWKE's way.
TEST_F(OfflineMailTest, AReplyPacketWrittenByMultimailIsStored) {
  host::Drop.SecurityLevel = 200;
  config::Settings.QwkBbsId = "DEMOBBS";
  Board();
  offline::ReplyReport report =
      offline::StoreReplies(std::string(SOURCE_DIR) + "/tests/screens/offline/multimail/DEMOBBS.REP");
  EXPECT_EQ(report.Lines,
            (std::vector<std::string>{"Message 1 \"About terminal screen really.\": stored in conference 3 as message #1."}));
  msgbase::MessageHeader stored = HeaderOnDisk(3, 1);
  EXPECT_EQ(stored.To, "Bob Jones");
  EXPECT_EQ(stored.From, "Ann Lee");
  EXPECT_EQ(stored.Subject, "About terminal screen really.");
  EXPECT_FALSE(stored.Private);
  std::string text = testsupport::ReadFile(Base(3) + ".DAT");
  EXPECT_NE(text.find("A reply written offline in multimail.\x01Second line.\x01"), std::string::npos);
}

// Killed at every write of the third of six replies (each write of its
// store, its intent and its mark), the next upload of the same packet
// stores what is missing and nothing twice.
TEST_F(OfflineMailTest, AReplyIsStoredOnceWhateverEndsTheUpload) {
  struct KillPoint {
    const char* Name;
    int StoreStep;    // 1 text, 2 header, 3 index entry (0: none)
    char JournalLine;  // 'P' intent, 'S' mark (0: none)
  };
  for (const KillPoint& k : {KillPoint{"after its intent", 0, 'P'}, KillPoint{"after its text", 1, 0},
                             KillPoint{"after its header", 2, 0}, KillPoint{"after its index entry", 3, 0},
                             KillPoint{"after its mark", 0, 'S'}}) {
    SCOPED_TRACE(k.Name);
    Board();
    platform::DeleteFile(users::ReplyMarksPath("Ann Lee"));
    const std::string rep = Rep(SixReplies());
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      static int replies = 0, step = 0;
      static char line = 0;
      replies = 0, step = k.StoreStep, line = k.JournalLine;
      users::testhooks::AfterReplyMarkWrite = [](char kind) {
        if (kind == 'P') ++replies;
        if (replies == 3 && kind == line) _exit(0);
      };
      msgbase::testhooks::AfterStoreWrite = [](int s) {
        if (replies == 3 && s == step) _exit(0);
        return 0;
      };
      offline::StoreReplies(rep);
      _exit(1);  // never reached the kill point
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    Enter(1);
    offline::ReplyReport report = offline::StoreReplies(rep);
    auto stored = SubjectsStored();
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(stored["Reply " + std::to_string(i)], 1) << "Reply " << i;
  }
}

// The same packet on two nodes at once: one waits for the other's upload
// and then finds every reply stored.
TEST_F(OfflineMailTest, TwoNodesUploadingOnePacketStoreEachReplyOnce) {
  Board();
  std::vector<testsupport::RepReply> replies;
  for (int i = 0; i < 5; ++i)
    for (const auto& r : SixReplies()) {
      replies.push_back(r);
      replies.back().Subject += "." + std::to_string(i);
    }
  const std::string rep = Rep(replies);
  pid_t nodes[2];
  for (pid_t& node : nodes) {
    node = fork();
    ASSERT_GE(node, 0);
    if (node == 0) {
      offline::ReplyReport report = offline::StoreReplies(rep);
      _exit(report.Refused ? 2 : 0);
    }
  }
  for (pid_t node : nodes) {
    int status = 0;
    waitpid(node, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  auto stored = SubjectsStored();
  for (const auto& r : replies) EXPECT_EQ(stored[r.Subject], 1) << r.Subject;
}

// Marks are kept as long as the board lets one packet hold replies: a
// packet of more replies than the old count of 2,000, sent twice, stores
// nothing twice; two identical replies in one packet are two replies.
TEST_F(OfflineMailTest, MarksOutlastABigPacketAndIdenticalRepliesAreTwo) {
  Board();
  std::vector<testsupport::RepReply> replies;
  for (int i = 0; i < 2100; ++i) {
    testsupport::RepReply r;
    r.Subject = "Many " + std::to_string(i);
    replies.push_back(r);
  }
  const std::string big = Rep(replies);
  EXPECT_EQ(offline::StoreReplies(big).Stored, 2100u);
  EXPECT_EQ(offline::StoreReplies(big).Stored, 0u);

  testsupport::RepReply same;
  same.Subject = "Twice";
  const std::string twins = Rep({same, same});
  offline::ReplyReport report = offline::StoreReplies(twins);
  EXPECT_EQ(report.Stored, 2u) << report.Lines[1];
  report = offline::StoreReplies(twins);
  EXPECT_EQ(report.Stored, 0u);
  EXPECT_EQ(SubjectsStored()["Twice"], 2);
}

// A reply holds what the editor holds: lines no longer than the editor's
// (a long one broken at a blank), and no more lines than it takes; the
// rest is cut with a line saying so, and the caller hears of it.
TEST_F(OfflineMailTest, AReplyGetsTheEditorsLimits) {
  Board();
  testsupport::RepReply huge;
  huge.Subject = "Huge";
  huge.Lines.assign(50000, "A line of text.");
  huge.Lines[0] = std::string(60, 'a') + " " + std::string(60, 'b');
  offline::ReplyReport report = offline::StoreReplies(Rep({huge}));
  ASSERT_EQ(report.Stored, 1u);
  EXPECT_NE(report.Lines[0].find("cut to its first lines"), std::string::npos) << report.Lines[0];
  msgbase::MessageHeader h = HeaderOnDisk(1, 7);
  EXPECT_LT(h.NumSegs, 200u);
  std::string dat = testsupport::ReadFile(Base(1) + ".DAT");
  std::string text;
  for (std::uint32_t i = 0; i < h.NumSegs; ++i) {
    std::size_t at = (h.StartSeg + i) * 128;
    text += dat.substr(at + 1, static_cast<unsigned char>(dat[at]));
  }
  EXPECT_EQ(text.substr(0, 122), std::string(60, 'a') + "\x01" + std::string(60, 'b') + "\x01");
  EXPECT_NE(text.find("[The rest of this reply was cut: a message holds 1000 lines at most.]"), std::string::npos);
  EXPECT_LE(std::count(text.begin(), text.end(), '\x01'), 1000 + 5);  // and the closing lines
}

// A pointer that cannot be written (its file full or refused) is told and
// left as it was; the others still move, and the session goes on.
TEST_F(OfflineMailTest, APointerThatCannotBeWrittenIsToldAndTheRestMove) {
  Board();
  users::OfflineSettings settings;
  settings.QueueOnly = false;
  settings.Chosen = {1, 2};
  offline::PackedPacket packet = offline::BuildPacket(settings, {});
  ASSERT_EQ(packet.Failure, "");
  std::filesystem::remove(Base(2) + ".LMR");
  std::filesystem::create_symlink("/dev/full", Base(2) + ".LMR");
  std::string failure = offline::MovePointersTo(packet);
  EXPECT_NE(failure.find("SFMSG02.LMR"), std::string::npos) << failure;
  EXPECT_EQ(util::PendingFileError(), 0);
  EXPECT_EQ(LmrOnDisk(1), 5);
  platform::RemoveDirectoryTree(packet.Directory);
}

// A reply's reference number makes it a reply in that message's thread,
// as one typed in the reader is (thread fields by the store's rule, the
// answered message marked); a reference to nothing she may read stores a
// new message. A packet then names, for each message, the one before it in
// its thread.
TEST_F(OfflineMailTest, RepliesKeepThreadsAndPacketsCarryThem) {
  Board();
  auto reply = [](const std::string& subject, const std::string& reference) {
    testsupport::RepReply r;
    r.Subject = subject;
    r.Reference = reference;
    r.Lines = {subject + " written offline."};
    return r;
  };
  offline::ReplyReport report = offline::StoreReplies(
      Rep({reply("Re: Subject 2", "2"), reply("Re: Subject 2 again", "2"), reply("Not hers", "3"),
           reply("Nothing there", "999")}));
  ASSERT_EQ(report.Stored, 4u);
  msgbase::MessageHeader answered = HeaderOnDisk(1, 2), first = HeaderOnDisk(1, 7), second = HeaderOnDisk(1, 8);
  EXPECT_TRUE(answered.ThreadMsg);
  EXPECT_TRUE(answered.ThreadStart);
  EXPECT_TRUE(first.ThreadMsg);
  EXPECT_EQ(first.OriginalNumber, 7);  // a thread's first reply: its own number
  EXPECT_TRUE(second.ThreadMsg);
  EXPECT_EQ(second.OriginalNumber, 2);  // later replies: the answered message's
  for (int k : {9, 10}) {
    msgbase::MessageHeader plain = HeaderOnDisk(1, k);
    EXPECT_FALSE(plain.ThreadMsg) << k;
    EXPECT_EQ(plain.OriginalNumber, plain.MessageNumber) << k;
  }
  EXPECT_FALSE(HeaderOnDisk(1, 3).ThreadMsg);  // another's private message is not touched

  users::OfflineSettings settings;
  settings.QueueOnly = false;
  settings.Chosen = {1};
  offline::PackedPacket packet = offline::BuildPacket(settings, {});
  ASSERT_EQ(packet.Failure, "");
  std::map<std::string, std::string> reference;
  for (const auto& m : Packed(packet)) reference[m.Number] = m.Reference;
  EXPECT_EQ(reference["2"], "");
  EXPECT_EQ(reference["7"], "2");
  EXPECT_EQ(reference["8"], "7");  // the one before it in its thread
  EXPECT_EQ(reference["9"], "");
  platform::RemoveDirectoryTree(packet.Directory);
}

}  // namespace
