// Writing messages as a caller does, through a pseudo-terminal on the demo
// BBS: a new message, a reply with boxed quotes, and the addressees only a
// sysop may write to; then the files are read back with the program's own
// record layer, as another node would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "config/settings.h"
#include "msgbase/message_base.h"
#include "msgbase/message_text.h"
#include "support/demo_bbs.h"
#include "users/profile_file.h"
#include "support/pty_session.h"
#include "support/temp_dir.h"

namespace {

using testsupport::PtySession;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Builds a drop file for John Smith as a list of lines, each ended by CR LF, so the last line
// carries CR LF too. Only the security field and the time field change between calls.
std::string DropFile(const std::string& security = "100") {
  std::time_t t = std::time(nullptr);
  std::tm local;
  localtime_r(&t, &local);
  // The time field is seconds since local midnight, taken through localtime_r, so it follows the
  // machine's time zone. At 13:05:09 it is 13*3600 + 5*60 + 9 = 47109.
  std::string now = std::to_string(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
  std::vector<std::string> lines = {"1", "john smith", "", "john", "0", "1", "45", "0", "C:\\SF\\", "TRUE",
                                    security, "0", "0", "10", now, "1800", "", "", "FALSE", "0", "TRUE", "2", "0",
                                    "1", "0", "0", "0", "0", "0", "0", "", "Springfield, IL", "0"};
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\r\n";
  return bytes;
}

// Fixture for each session test. SetUp writes the drop file and rewrites the last-read file before
// any session starts. Start runs the program on a pseudo-terminal up to its main menu. Header and
// Text read the conference files back through the record layer once the session has written them.
class WritingMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(bbs_.DropFile(), DropFile());
    // John has read everything in conference 2: the reader opens on its
    // last message.
    std::string lmr = ReadFile(Base() + ".LMR");
    // Four fixed bytes overwrite bytes 4 to 7 of the last-read file; every other byte is written
    // back unchanged.
    lmr.replace(4, 4, std::string("\x40\x42\x0f\x00", 4));
    WriteFile(Base() + ".LMR", lmr);
    // The pointer file holds one 256-byte header per message, so its size divided by 256 is the
    // message count before the test. A 25600-byte file gives count_ = 100, and every later count
    // check compares against it.
    count_ = static_cast<int>(ReadFile(Base() + ".PTR").size() / 256);
  }
  // The waits here use EXPECT rather than ASSERT because gtest's fatal assertions can only return
  // from functions that return void. After a failed wait the session is still handed back, and the
  // next check prints its screen.
  std::unique_ptr<PtySession> Start() {
    testsupport::RunOptions options;
    options.Arguments = {bbs_.DropFile()};
    options.Directory = bbs_.Node();
    options.Environment = {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}, {"VOREK_DRIVE_C", bbs_.Drive()}};
    auto session = std::make_unique<PtySession>(VOREK_BIN, options);
    EXPECT_TRUE(session->WaitForText("FULL COLOR?")) << session->Screen();
    session->Type("y");
    EXPECT_TRUE(session->WaitForText("Enter Command:")) << session->Screen();
    return session;
  }
  // Answer one prompt: wait for its text, then type.
  static void Answer(PtySession& s, const std::string& prompt, const std::string& keys) {
    // An ASSERT in this void helper returns only from the helper. The failure is still recorded
    // for the test, with the awaited prompt and the screen as they stood.
    ASSERT_TRUE(s.WaitForText(prompt)) << "waiting for " << prompt << "\n" << s.Screen();
    s.Type(keys);
  }
  // This is conference 2's common stem; .PTR, .DAT and .LMR are appended to it.
  std::string Base() const { return bbs_.Root() + "message/SFMSG02"; }
  msgbase::MessageHeader Header(int k) {
    // k is 1-based: message 1 is bytes 0 to 255, and message 3 starts at byte 512. The file is
    // read at the time of the call, so a call made after the session sees what the program wrote.
    std::string bytes = ReadFile(Base() + ".PTR").substr(static_cast<std::size_t>(k - 1) * 256, 256);
    return msgbase::DecodeHeader(std::as_bytes(std::span(bytes.data(), bytes.size())));
  }
  // The text of message k as the reader loads it.
  std::vector<std::string> Text(int k) {
    // Each call resets the shared settings and message text and sets only the message directory.
    // After that it sets up the caches, selects the base, reads the header and loads the text, in
    // that order. A call made after an earlier Text call therefore starts from the same state.
    config::Settings = {};
    config::Settings.MessageDirectory = bbs_.Root() + "message";
    msgbase::InitRecordCaches();
    msgbase::MessageText = {};
    msgbase::SelectMessageBase(Base());
    msgbase::ReadHeader(k);
    msgbase::LoadMessageText(k, 2);
    return msgbase::MessageText.Lines;
  }
  testsupport::DemoBbs bbs_;
  int count_ = 0;
};

// The spelling check in a real session: the board's dictionary named in
// the node's configuration, a word replaced, the message stored with it.
TEST_F(WritingMessages, SpellingCheckedBeforeStoring) {
  const std::string dictionary = bbs_.Root() + "words";
  // The dictionary is in Hunspell's pair of files. The .aff file sets the encoding and the letters
  // tried for suggestions. The .dic file begins with its word count, 3, followed by the words.
  // "Teh" is not listed, so it is the only word flagged.
  WriteFile(dictionary + ".aff", "SET UTF-8\nTRY esianrtolcdugmphbyfvkwzESIANRTOLCDUGMPHBYFVKWZ\n");
  WriteFile(dictionary + ".dic", "3\nthe\nend\nis\n");
  // The setting is appended to the node's configuration with CR LF, like the lines already there.
  WriteFile(bbs_.Node() + "/VOREK.CFG", ReadFile(bbs_.Node() + "/VOREK.CFG") + "spell.dictionary=" + dictionary + "\r\n");
  auto session = Start();
  session->Type("e");
  Answer(*session, "Put message into this conference? [Y/n]", "\r");
  Answer(*session, "To Who  : ", "\r");
  Answer(*session, "Subject : ", "Spelling\r");
  Answer(*session, "Is the above information correct? [Y/n]", "\r");
  Answer(*session, "Continue with this message? [N=Abort Msg] : [Y/n]", "\r");
  // The text has no line end. Ctrl-K followed by l brings up the suggestions, since the next
  // prompt awaited is the first suggestion, "1)The".
  Answer(*session, "Hit [ESC] for editor commands", "Teh end is\x0bl");
  Answer(*session, "1)The", "1");
  // Ctrl-Z leaves the editor after the report of one changed word.
  Answer(*session, "Spelling checked: 1 word changed.", "\x1a");
  Answer(*session, "Continue editing message? [Y/n]", "n");
  Answer(*session, "Save Message to Message Base? [N = Abort Msg] [Y/n]", "\r");
  Answer(*session, "<Q> No tagline.", "2");
  ASSERT_TRUE(session->WaitForText("Enter Command:")) << session->Screen();
  // Exactly one header record is added, and the first line of its text carries the replacement.
  ASSERT_EQ(static_cast<int>(ReadFile(Base() + ".PTR").size() / 256), count_ + 1);
  EXPECT_EQ(Text(count_ + 1).front(), "The end is");
}

TEST_F(WritingMessages, NewMessageThenABoxedReply) {
  auto session = Start();
  session->Type("e");
  Answer(*session, "Put message into this conference? [Y/n]", "\r");
  Answer(*session, "To Who  : ", "\r");  // nobody: All
  Answer(*session, "Subject : ", "First words\r");
  // For a message to All, Private is shown as a fixed "No!" with no question; the reply further
  // down gets the "[y/N]" question instead.
  ASSERT_TRUE(session->WaitForText("Private.......: No!")) << session->Screen();
  EXPECT_NE(session->Screen().find("From Who: John Smith"), std::string::npos);
  Answer(*session, "Is the above information correct? [Y/n]", "\r");
  Answer(*session, "Continue with this message? [N=Abort Msg] : [Y/n]", "\r");
  Answer(*session, "Hit [ESC] for editor commands", "This is my first message.\r\x1a");
  Answer(*session, "Continue editing message? [Y/n]", "n");
  Answer(*session, "Save Message to Message Base? [N = Abort Msg] [Y/n]", "\r");
  Answer(*session, "<Q> No tagline.", "2");  // the second stored tagline is empty
  ASSERT_TRUE(session->WaitForText("Enter Command:")) << session->Screen();

  // ASSERT here stops the test before Header reads past the end of the file when no record was
  // added.
  ASSERT_EQ(static_cast<int>(ReadFile(Base() + ".PTR").size() / 256), count_ + 1);
  msgbase::MessageHeader stored = Header(count_ + 1);
  // The menu's high number is the caller's own new message.
  EXPECT_EQ(session->Row(2).substr(59, 8 + std::to_string(stored.MessageNumber).size()),
            "High #: " + std::to_string(stored.MessageNumber))
      << session->Screen();
  EXPECT_EQ(stored.To, "All");
  EXPECT_EQ(stored.From, "John Smith");
  EXPECT_EQ(stored.Subject, "First words");
  // Numbering continues from the last existing header, not from the record count.
  EXPECT_EQ(stored.MessageNumber, Header(count_).MessageNumber + 1);
  EXPECT_EQ(stored.OriginalNumber, stored.MessageNumber);
  // The stored text is the typed line, a blank line, a "---" separator, three origin lines each
  // starting with " * ", and a final empty line.
  EXPECT_EQ(Text(count_ + 1), (std::vector<std::string>{"This is my first message.", "", "---",
                                                        " * VOREK 0.45c [DEMOBBS] ", " * BBS DCode: DEMO-0001",
                                                        " * Demo City", ""}));

  // The reader opens on the old last message; the next one is ours.
  session->Type("r");
  // Because of the last-read bytes written in SetUp, the reader opens on the old last message:
  // with count_ = 100 it shows "100 of 101".
  ASSERT_TRUE(session->WaitForText(std::to_string(count_) + " of " + std::to_string(count_ + 1))) << session->Screen();
  session->Type("n");
  ASSERT_TRUE(session->WaitForText("First words")) << session->Screen();
  ASSERT_TRUE(session->WaitForText("* VOREK 0.45c [DEMOBBS]")) << session->Screen();
  session->Type("r");  // reply
  Answer(*session, "Put message into this conference? [Y/n]", "\r");
  Answer(*session, "To Who  : ", "\r");
  Answer(*session, "Subject : ", "\r");
  Answer(*session, "Private.......: [y/N]", "\r");
  Answer(*session, "Is the above information correct? [Y/n]", "\r");
  Answer(*session, "Continue with this message? [N=Abort Msg] : [Y/n]", "\r");
  // Enter takes the default yes for the box. Then s and q are typed at the quoting prompt.
  Answer(*session, "Use QuoteBOX? [Y/n]", "\r");
  Answer(*session, "[S]elect lines to quote", "sq");
  Answer(*session, "Hit [ESC] for editor commands", "Agreed.\r\x1a");
  Answer(*session, "Quote a new segment, and/or continue editing message? [Y/n]", "n");
  Answer(*session, "Save Message to Message Base? [N = Abort Msg] [Y/n]", "\r");
  // Here "q" picks "No tagline". The first message chose the second stored tagline instead.
  Answer(*session, "<Q> No tagline.", "q");
  ASSERT_TRUE(session->WaitForText("SUBJECT:")) << session->Screen();  // back in the reader
  session->Type("q");
  ASSERT_TRUE(session->WaitForText("Enter Command:"));
  session->Type("q");
  Answer(*session, "Quit Vorek? [y/N]", "y");
  EXPECT_EQ(session->WaitForExit(), 0);

  msgbase::MessageHeader answered = Header(count_ + 1);
  msgbase::MessageHeader reply = Header(count_ + 2);
  // After the reply, the first message is flagged both as in a thread and as its start; the reply
  // is flagged only as in the thread.
  EXPECT_TRUE(answered.ThreadMsg && answered.ThreadStart);
  EXPECT_TRUE(reply.ThreadMsg);
  EXPECT_EQ(reply.OriginalNumber, reply.MessageNumber);
  EXPECT_EQ(reply.To, "John Smith");
  EXPECT_EQ(reply.Subject, "Re: First words");
  std::vector<std::string> text = Text(count_ + 2);
  ASSERT_GE(text.size(), 5u);
  // The 21 bytes are a space, four fixed bytes, "rom: John Smith" (15 characters) and one closing
  // byte: 1 + 4 + 15 + 1 = 21.
  EXPECT_EQ(text[0].substr(0, 21), " \xD5\xCD\xB5\x9F" "rom: John Smith\xC6");
  // The editor gave each loaded line its trailing blank; the caller typed
  // into the empty line after the box.
  EXPECT_EQ(text[1], " \xB3" + std::string("This is my first message.").append(45, ' ') + "\xBA ");
  // Both rows are 70 wide between their edge bytes. The quoted row is 25 characters of text plus
  // 45 spaces, and the bottom row is 70 repeats of one byte.
  EXPECT_EQ(text[2], " \xC0" + std::string(70, '\xC4') + "\xBD ");
  EXPECT_EQ(text[3], "Agreed.");
}

TEST_F(WritingMessages, OnlyASysopWritesToTheSysops) {
  auto session = Start();
  session->Type("e");
  Answer(*session, "Put message into this conference? [Y/n]", "\r");
  // The name is typed in lower case. After the refusal it comes back in the field as "Vorek
  // Sysop".
  Answer(*session, "To Who  : ", "vorek sysop\r");
  ASSERT_TRUE(session->WaitForText("Only a Sysop can send a message to that person.")) << session->Screen();
  session->Type("\r");  // < ENTER >, then the field again with the refused name, normalised
  ASSERT_TRUE(session->WaitForText("To Who  : Vorek Sysop")) << session->Screen();
  // Ctrl-E is sent before the new name. The name is accepted and leads on to the subject prompt.
  session->Type("\x05" "Ann Lee\r");
  Answer(*session, "Subject : ", "\r");  // no subject: nothing is written
  ASSERT_TRUE(session->WaitForText("Enter Command:")) << session->Screen();
  session->Type("q");
  Answer(*session, "Quit Vorek? [y/N]", "y");
  EXPECT_EQ(session->WaitForExit(), 0);
  // The record count is unchanged, so neither the refused addressee nor the empty subject stored
  // anything.
  EXPECT_EQ(static_cast<int>(ReadFile(Base() + ".PTR").size() / 256), count_);
}

// A store that fails (the conference's text file cannot be written by the
// time the caller saves): the caller is told on his screen, his message
// count does not go up, the log names the conference and the cause, and his
// text is kept in the work directory.
TEST_F(WritingMessages, AFailedStoreIsToldAndTheTextKept) {
  // The user file holds 315-byte records, and this reads the second one, bytes 315 to 629. The
  // file is read on every call, so the same lambda gives the count before and after the session.
  auto messagesLeft = [&] {
    std::string users = ReadFile(bbs_.Root() + "work/SFUSERS.DAT");
    return msgbase::DecodeHostUser(std::as_bytes(std::span(users.data() + 315, 315))).MessagesLeft;
  };
  const auto before = messagesLeft();
  auto session = Start();
  session->Type("e");
  Answer(*session, "Put message into this conference? [Y/n]", "\r");
  Answer(*session, "To Who  : ", "\r");
  Answer(*session, "Subject : ", "Lost words\r");
  Answer(*session, "Is the above information correct? [Y/n]", "\r");
  Answer(*session, "Continue with this message? [N=Abort Msg] : [Y/n]", "\r");
  ASSERT_TRUE(session->WaitForText("Hit [ESC] for editor commands")) << session->Screen();
  // The text file is replaced by a directory only once the editor is on screen. The conference has
  // then already passed the check made before the editor, so the failure comes at the save. The
  // next test makes the same swap before start-up to reach the earlier refusal.
  std::filesystem::remove(Base() + ".DAT");
  std::filesystem::create_directory(Base() + ".DAT");
  session->Type("Words that must not be lost.\r\x1a");
  Answer(*session, "Continue editing message? [Y/n]", "n");
  Answer(*session, "Save Message to Message Base? [N = Abort Msg] [Y/n]", "\r");
  Answer(*session, "<Q> No tagline.", "q");
  ASSERT_TRUE(session->WaitForText("Sorry, your message could not be stored")) << session->Screen();
  ASSERT_TRUE(session->WaitForText("Your text has been kept for the sysop.")) << session->Screen();
  session->Type("\r");
  ASSERT_TRUE(session->WaitForText("Enter Command:")) << session->Screen();
  session->Type("q");
  Answer(*session, "Quit Vorek? [y/N]", "y");
  EXPECT_EQ(session->WaitForExit(), 0);

  EXPECT_EQ(static_cast<int>(ReadFile(Base() + ".PTR").size() / 256), count_);
  // MessagesLeft stays the same because nothing was stored; in the test where the store succeeds
  // it rises by one.
  EXPECT_EQ(messagesLeft(), before);
  std::string kept;
  for (const auto& entry : std::filesystem::directory_iterator(bbs_.Root() + "temp"))
    if (entry.path().filename().string().rfind("UNSTORED.N1.U1.C2.", 0) == 0) kept = entry.path();
  ASSERT_FALSE(kept.empty());
  EXPECT_NE(ReadFile(kept).find("Words that must not be lost."), std::string::npos);
  std::string log = ReadFile(bbs_.Node() + "/ZOT_ERR.LOG");
  EXPECT_NE(log.find("not stored in conference 2: cannot write the text to"), std::string::npos) << log;
  // The log must name the kept file, without its directory.
  EXPECT_NE(log.find(kept.substr(kept.rfind('/') + 1)), std::string::npos) << log;
  EXPECT_NE(log.find("Exitcode=0"), std::string::npos) << log;
}

// A conference whose files cannot be written is said at start-up (on the
// sysop's side and in the log), and a caller who wants to post there is told
// before he types a word.
TEST_F(WritingMessages, AConferenceThatCannotBeWrittenIsToldBeforeTheEditor) {
  // The swap is done before Start, so the program meets the unwritable file during start-up.
  std::filesystem::remove(Base() + ".DAT");
  std::filesystem::create_directory(Base() + ".DAT");
  auto session = Start();
  session->Type("e");
  Answer(*session, "Put message into this conference? [Y/n]", "\r");
  ASSERT_TRUE(session->WaitForText("This conference cannot take messages at the moment.")) << session->Screen();
  ASSERT_TRUE(session->WaitForText("The sysop has been told.")) << session->Screen();
  session->Type("\r");
  ASSERT_TRUE(session->WaitForText("Enter Command:")) << session->Screen();
  session->Type("q");
  Answer(*session, "Quit Vorek? [y/N]", "y");
  EXPECT_EQ(session->WaitForExit(), 0);
  EXPECT_EQ(static_cast<int>(ReadFile(Base() + ".PTR").size() / 256), count_);
  std::string log = ReadFile(bbs_.Node() + "/ZOT_ERR.LOG");
  std::string why = "cannot open " + Base() + ".DAT for writing: Is a directory";
  // The same cause is logged twice. One entry follows ")  " directly and is written at start-up.
  // The other is prefixed "Conference 2: " and is written when the caller asks to post. Both end
  // with CR LF.
  EXPECT_NE(log.find(")  " + why + "\r\n"), std::string::npos) << log;  // at start-up
  EXPECT_NE(log.find(")  Conference 2: " + why + "\r\n"), std::string::npos) << log;
}

// While John is on line, the sysop locks him out, lowers his security and
// puts him in another group on another node. His session ends later: what
// it changed itself (one more message left, one more session) is written,
// and the sysop's changes stay.
TEST_F(WritingMessages, ASysopsChangesMeanwhileAreKept) {
  const std::string usersDat = bbs_.Root() + "work/SFUSERS.DAT", profilesZot = bbs_.Root() + "work/USERS.ZOT";
  auto hostUser = [&] {
    std::string users = ReadFile(usersDat);
    return msgbase::DecodeHostUser(std::as_bytes(std::span(users.data() + 315, 315)));
  };
  // The profile file is scanned in whole 512-byte records, and index is left at John's record for
  // the later rewrite. A partial record at the end is not read. If no name matches, the test fails
  // and index equals the number of whole records.
  auto profileAt = [&](std::size_t& index) {
    std::string all = ReadFile(profilesZot);
    for (index = 0; (index + 1) * 512 <= all.size(); ++index) {
      users::UserProfile p = users::DecodeProfile(std::as_bytes(std::span(all.data() + index * 512, 512)));
      if (p.Name == "John Smith") return p;
    }
    ADD_FAILURE() << "no profile for John Smith";
    return users::UserProfile{};
  };
  const auto before = hostUser();
  std::size_t index = 0;
  const std::uint16_t sessionsBefore = profileAt(index).Sessions;

  auto session = Start();
  session->Type("e");
  Answer(*session, "Put message into this conference? [Y/n]", "\r");
  Answer(*session, "To Who  : ", "\r");
  Answer(*session, "Subject : ", "Still here\r");
  Answer(*session, "Is the above information correct? [Y/n]", "\r");
  Answer(*session, "Continue with this message? [N=Abort Msg] : [Y/n]", "\r");
  Answer(*session, "Hit [ESC] for editor commands", "Hello.\r\x1a");
  Answer(*session, "Continue editing message? [Y/n]", "n");
  Answer(*session, "Save Message to Message Base? [N = Abort Msg] [Y/n]", "\r");
  Answer(*session, "<Q> No tagline.", "q");
  ASSERT_TRUE(session->WaitForText("Enter Command:")) << session->Screen();

  // The sysop's edits, as another node writes them.
  msgbase::HostUser edited = hostUser();
  edited.LockedOut = true;
  edited.UserSecurity = 1;
  // EncodeHostUser runs before Raw is read. Only this record's 315 bytes are replaced in the file,
  // so the rest of the file is left as it was.
  msgbase::EncodeHostUser(edited);
  std::string users = ReadFile(usersDat);
  users.replace(315, 315, reinterpret_cast<const char*>(edited.Raw.data()), 315);
  WriteFile(usersDat, users);
  users::UserProfile profile = profileAt(index);
  profile.Group = "Troublemakers";
  // As with the user record, only this profile's 512 bytes are spliced back in, at the index the
  // scan found.
  users::EncodeProfile(profile);
  std::string all = ReadFile(profilesZot);
  all.replace(index * 512, 512, reinterpret_cast<const char*>(profile.Raw.data()), 512);
  WriteFile(profilesZot, all);

  // The session ends only after both edits are on disk, so what it writes at exit meets the
  // sysop's changes.
  session->Type("q");
  Answer(*session, "Quit Vorek? [y/N]", "y");
  EXPECT_EQ(session->WaitForExit(), 0);

  const auto after = hostUser();
  EXPECT_TRUE(after.LockedOut);
  EXPECT_EQ(after.UserSecurity, 1);
  // The one extra message comes from the post made above, before the edits.
  EXPECT_EQ(after.MessagesLeft, before.MessagesLeft + 1);
  const users::UserProfile saved = profileAt(index);
  EXPECT_EQ(saved.Group, "Troublemakers");
  EXPECT_EQ(saved.Sessions, sessionsBefore + 1);
}

// Another node holds the conference's lock while John saves: he is told
// that VOREK waits, and his message is stored once the lock is free.
TEST_F(WritingMessages, AStoreWaitsForAnotherNode) {
  int toHolder[2];
  // Two pipes: ready tells the parent the lock is held, and toHolder tells the child to let it go.
  ASSERT_EQ(pipe(toHolder), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // The zeroed flock has start 0 and length 0, which covers the whole file. An
    // open-file-description lock belongs to this descriptor, so it conflicts with the program's
    // own locks on the file. F_OFD_SETLK does not wait: if the lock is refused, the child exits
    // with status 1 and never writes to ready.
    int fd = open((Base() + ".PTR").c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fcntl(fd, F_OFD_SETLK, &lock) != 0) _exit(1);
    (void)!write(ready[1], "x", 1);
    char go = 0;
    (void)!read(toHolder[0], &go, 1);
    // _exit ends the child without running the exit handlers inherited through fork. Closing its
    // descriptor on exit releases the lock.
    _exit(0);
  }
  char x = 0;
  // The session starts only once the lock is held, so the save is sure to meet it.
  ASSERT_EQ(read(ready[0], &x, 1), 1);
  auto session = Start();
  session->Type("e");
  Answer(*session, "Put message into this conference? [Y/n]", "\r");
  Answer(*session, "To Who  : ", "\r");
  Answer(*session, "Subject : ", "Patience\r");
  Answer(*session, "Is the above information correct? [Y/n]", "\r");
  Answer(*session, "Continue with this message? [N=Abort Msg] : [Y/n]", "\r");
  Answer(*session, "Hit [ESC] for editor commands", "Waited for.\r\x1a");
  Answer(*session, "Continue editing message? [Y/n]", "n");
  Answer(*session, "Save Message to Message Base? [N = Abort Msg] [Y/n]", "\r");
  Answer(*session, "<Q> No tagline.", "q");
  ASSERT_TRUE(session->WaitForText("Waiting for another node...")) << session->Screen();
  // While the program waits, no header has been appended.
  EXPECT_EQ(static_cast<int>(ReadFile(Base() + ".PTR").size() / 256), count_);
  ASSERT_EQ(write(toHolder[1], "g", 1), 1);
  // waitpid returns only after the child has exited, so the lock is gone before the menu is
  // awaited.
  waitpid(holder, nullptr, 0);
  ASSERT_TRUE(session->WaitForText("Enter Command:")) << session->Screen();
  session->Type("q");
  Answer(*session, "Quit Vorek? [y/N]", "y");
  EXPECT_EQ(session->WaitForExit(), 0);
  ASSERT_EQ(static_cast<int>(ReadFile(Base() + ".PTR").size() / 256), count_ + 1);
  EXPECT_EQ(Header(count_ + 1).Subject, "Patience");
  for (int fd : {toHolder[0], toHolder[1], ready[0], ready[1]}) close(fd);
}

// Aborting in the editor, then saying yes to "Save": a message with no
// words of the caller's is never stored.
TEST_F(WritingMessages, AnAbortedMessageIsNeverStored) {
  auto session = Start();
  session->Type("e");
  Answer(*session, "Put message into this conference? [Y/n]", "\r");
  Answer(*session, "To Who  : ", "\r");
  Answer(*session, "Subject : ", "Nothing\r");
  Answer(*session, "Is the above information correct? [Y/n]", "\r");
  Answer(*session, "Continue with this message? [N=Abort Msg] : [Y/n]", "\r");
  // Escape opens the editor's command line with no text typed, and "a" is entered there.
  Answer(*session, "Hit [ESC] for editor commands", "\x1b");
  Answer(*session, "COMMAND - ", "a");
  Answer(*session, "Continue editing message? [Y/n]", "n");
  // Saying yes to Save still ends in "Message aborted."
  Answer(*session, "Save Message to Message Base? [N = Abort Msg] [Y/n]", "y");
  Answer(*session, "Message aborted.", "\r");
  ASSERT_TRUE(session->WaitForText("Enter Command:")) << session->Screen();
  session->Type("q");
  Answer(*session, "Quit Vorek? [y/N]", "y");
  EXPECT_EQ(session->WaitForExit(), 0);
  EXPECT_EQ(static_cast<int>(ReadFile(Base() + ".PTR").size() / 256), count_);
}

// A reply with plain quotes: the caller's first words start a line of
// their own below the quotes.
TEST_F(WritingMessages, FirstWordsGoBelowTheQuotes) {
  auto session = Start();
  // At the main menu, "r" opens the reader on the message the SetUp bytes point to, and a second
  // "r" replies to it.
  session->Type("r");
  ASSERT_TRUE(session->WaitForText("SUBJECT:")) << session->Screen();
  session->Type("r");
  Answer(*session, "Put message into this conference? [Y/n]", "\r");
  Answer(*session, "To Who  : ", "\r");
  Answer(*session, "Subject : ", "\r");
  Answer(*session, "Private.......: [y/N]", "\r");
  Answer(*session, "Is the above information correct? [Y/n]", "\r");
  Answer(*session, "Continue with this message? [N=Abort Msg] : [Y/n]", "\r");
  Answer(*session, "Use QuoteBOX? [Y/n]", "n");
  Answer(*session, "[S]elect lines to quote", "sq");
  // No line end comes before Ctrl-Z, so these words are the only line the caller types.
  Answer(*session, "Hit [ESC] for editor commands", "reply one\x1a");
  Answer(*session, "Quote a new segment, and/or continue editing message? [Y/n]", "n");
  Answer(*session, "Save Message to Message Base? [N = Abort Msg] [Y/n]", "\r");
  Answer(*session, "<Q> No tagline.", "q");
  Answer(*session, "Delete original message? [y/N]", "n");
  ASSERT_TRUE(session->WaitForText("SUBJECT:")) << session->Screen();
  session->Type("q");
  ASSERT_TRUE(session->WaitForText("Enter Command:"));
  session->Type("q");
  Answer(*session, "Quit Vorek? [y/N]", "y");
  EXPECT_EQ(session->WaitForExit(), 0);
  ASSERT_EQ(static_cast<int>(ReadFile(Base() + ".PTR").size() / 256), count_ + 1);
  std::vector<std::string> text = Text(count_ + 1);
  ASSERT_GE(text.size(), 2u);
  EXPECT_NE(text[0].find("> "), std::string::npos) << text[0];
  EXPECT_EQ(text[0].find("reply one"), std::string::npos) << text[0];
  EXPECT_EQ(text[1], "reply one");
}

}  // namespace
