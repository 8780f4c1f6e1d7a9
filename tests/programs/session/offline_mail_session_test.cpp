// Offline mail end to end with the real programs: VOREK on a telnet line
// sending its packet with sz to the caller's rz and taking his REP from his
// sz, and the sysop's console session writing and reading packets in the
// configured directory.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <span>

#include "msgbase/records.h"
#include "platform/zip_archive.h"
#include "support/demo_bbs.h"
#include "support/pty_session.h"
#include "support/qwk_reader.h"
#include "support/remote_caller.h"
#include "support/telnet_transfer.h"
#include "support/temp_dir.h"

namespace {

using testsupport::PtySession;
using testsupport::ReadFile;
using testsupport::WriteFile;

std::string DropFile(const std::string& name, const std::string& rate, const std::string& number) {
  testsupport::DropCaller caller{number, name, "x", rate, "TRUE", "10", "FALSE", rate, "TRUE", "1", "1", "Springfield"};
  return testsupport::DropFileText(caller);
}

using testsupport::CallerEnd;

bool Have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<testsupport::QwkMessage> PacketMessages(const std::string& path) {
  std::vector<platform::ZipMember> members;
  std::string failure;
  EXPECT_TRUE(platform::ReadZipArchive(path, {}, members, failure)) << failure;
  for (const auto& m : members)
    if (m.Name == "MESSAGES.DAT") return testsupport::ReadMessagesDat(m.Bytes);
  ADD_FAILURE() << "no MESSAGES.DAT in " << path;
  return {};
}

std::string Reply(const std::string& text) {
  testsupport::RepReply reply;
  reply.Conference = 1;
  reply.To = "ANN LEE";
  reply.From = "SOMEBODY ELSE";
  reply.Subject = "Offline";
  reply.Lines = {text};
  return testsupport::WriteRepMessages("DEMOBBS", {reply});
}

std::vector<std::string> Leftovers(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    if (name.rfind("QWK.N", 0) == 0 || name.rfind("REP.N", 0) == 0) names.push_back(name);
  }
  return names;
}

class OfflineMailSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Have("sz") || !Have("rz")) GTEST_SKIP() << "lrzsz's sz and rz are not installed";
  }
  testsupport::RunOptions Options(int inherit = -1) {
    testsupport::RunOptions options;
    options.Arguments = {bbs_.DropFile()};
    options.Directory = bbs_.Node();
    options.Environment = {{"LC_ALL", "C.UTF-8"}, {"TERM", "xterm"}, {"VOREK_DRIVE_C", bbs_.Drive()}};
    options.InheritFd = inherit;
    return options;
  }
  testsupport::DemoBbs bbs_;
};

// A caller as callers are: Debian's telnet client on his terminal, rz and
// sz run there by his terminal program, VOREK on the socket (fd:3). The
// packet holds the bytes a client in text mode mangles (a 13-byte NEWS of
// CR NUL, CR LF and IAC), and the reply packet does too.
TEST_F(OfflineMailSession, PacketDownAndRepliesUpThroughARealTelnetClient) {
  if (!testsupport::HaveTelnetClient()) GTEST_SKIP() << "the telnet client is not installed";
  WriteFile(bbs_.DropFile(), DropFile("john smith", "38400", "1"));
  const std::string news = std::string("\r\0\r\n\xFF\xFF", 6) + "NEWS" + std::string("\r\0\xFF", 3);
  ASSERT_EQ(news.size(), 13u);
  WriteFile(bbs_.Root() + "NEWS.TXT", news);
  WriteFile(bbs_.Node() + "/VOREK.CFG",
            ReadFile(bbs_.Node() + "/VOREK.CFG") + "comport.1=fd:3\r\nqwk.news=C:\\SF\\NEWS.TXT\r\n");
  testsupport::LoopbackListener listener;
  testsupport::TelnetClient caller(listener.Port);
  int line = listener.Accept();
  ASSERT_GE(line, 0);
  PtySession console(VOREK_BIN, Options(line));
  close(line);
  ASSERT_TRUE(caller.WaitFor("FULL COLOR? ")) << caller.Seen;
  caller.Type("y");
  ASSERT_TRUE(caller.WaitFor("Enter Command:"));
  // A caller who is no sysop, on a line: both cells are free, the first is his.
  caller.Type("o");
  ASSERT_TRUE(caller.WaitFor("Offline Mail - [DUSQ?] ?")) << caller.Seen;
  caller.Type("d");
  ASSERT_TRUE(caller.WaitFor("Start your ZMODEM download now")) << caller.Seen;
  EXPECT_EQ(caller.Seen.find("not in binary mode"), std::string::npos) << caller.Seen;

  testsupport::TempDir callerDir;
  EXPECT_EQ(testsupport::SpliceTransfer(caller.Master, {"rz", "-b", "-q"}, callerDir.Path().string()), 0);
  caller.Seen.clear();
  ASSERT_TRUE(caller.WaitFor("Move your last-read pointers past the messages in the packet? ")) << caller.Seen;
  std::string packet = callerDir / "DEMOBBS.QWK";
  auto messages = PacketMessages(packet);
  EXPECT_GT(messages.size(), 100u);
  for (const auto& m : messages) EXPECT_EQ(m.Active, 0xE1);
  EXPECT_NE(ReadFile(packet).find(std::string("\r\0", 2)), std::string::npos) << "the packet held no CR NUL to carry";
  std::vector<platform::ZipMember> members;
  std::string failure;
  ASSERT_TRUE(platform::ReadZipArchive(packet, {}, members, failure)) << failure;
  bool newsArrived = false;
  for (const auto& m : members) newsArrived = newsArrived || (m.Name == "NEWS" && m.Bytes == news);
  EXPECT_TRUE(newsArrived);
  caller.Type("y");
  ASSERT_TRUE(caller.WaitFor("< ENTER >")) << caller.Seen;
  caller.Type("\r");

  // The pointers moved: the next packet has nothing new.
  ASSERT_TRUE(caller.WaitFor("Offline Mail - [DUSQ?] ?"));
  caller.Seen.clear();
  caller.Type("d");
  ASSERT_TRUE(caller.WaitFor("There are no new messages for you in the chosen conferences.")) << caller.Seen;
  caller.Type("\r");

  // His replies, from his side's sz; beside them in the archive a member
  // of the bytes a text-mode client changes.
  ASSERT_TRUE(caller.WaitFor("Offline Mail - [DUSQ?] ?"));
  testsupport::ZipOf(callerDir / "DEMOBBS.REP",
                     {{"DEMOBBS.MSG", Reply("Written offline, sent by ZMODEM.")}, {"NOTE.TXT", news}});
  caller.Seen.clear();
  caller.Type("u");
  ASSERT_TRUE(caller.WaitFor("Start your ZMODEM upload of DEMOBBS.REP now")) << caller.Seen;
  EXPECT_EQ(testsupport::SpliceTransfer(caller.Master, {"sz", "-b", "-q", "DEMOBBS.REP"}, callerDir.Path().string()), 0);
  ASSERT_TRUE(caller.WaitFor("message(s) stored.")) << caller.Seen;
  EXPECT_NE(caller.Seen.find("stored in conference 1 as message #"), std::string::npos) << caller.Seen;
  caller.Type("\r");
  ASSERT_TRUE(caller.WaitFor("Offline Mail - [DUSQ?] ?"));
  caller.Type("q");
  ASSERT_TRUE(caller.WaitFor("Enter Command:"));
  caller.Type("qy");
  EXPECT_EQ(console.WaitForExit(), 0);

  std::string dat = ReadFile(bbs_.Root() + "message/SFMSG01.DAT");
  EXPECT_NE(dat.find("Written offline, sent by ZMODEM."), std::string::npos);
  std::string ptr = ReadFile(bbs_.Root() + "message/SFMSG01.PTR");
  EXPECT_NE(ptr.find("John Smith"), std::string::npos);
  EXPECT_TRUE(Leftovers(bbs_.Root() + "temp").empty());
}

// A client that will not do binary is told so before the transfer, and
// the transfer still arrives: VOREK keeps to the text rules with it.
TEST_F(OfflineMailSession, AClientInTextModeIsToldAndItsPacketStillArrives) {
  if (!testsupport::HaveTelnetClient()) GTEST_SKIP() << "the telnet client is not installed";
  WriteFile(bbs_.DropFile(), DropFile("john smith", "38400", "1"));
  WriteFile(bbs_.Node() + "/VOREK.CFG", ReadFile(bbs_.Node() + "/VOREK.CFG") + "comport.1=fd:3\r\n");
  testsupport::LoopbackListener listener;
  testsupport::TelnetClient caller(listener.Port, true);
  int line = listener.Accept();
  ASSERT_GE(line, 0);
  PtySession console(VOREK_BIN, Options(line));
  close(line);
  ASSERT_TRUE(caller.WaitFor("FULL COLOR? ")) << caller.Seen;
  caller.LeaveBinaryMode();
  caller.Type("y");
  ASSERT_TRUE(caller.WaitFor("Enter Command:"));
  caller.Type("od");
  ASSERT_TRUE(caller.WaitFor("Start your ZMODEM download now")) << caller.Seen;
  EXPECT_NE(caller.Seen.find("Your telnet client is not in binary mode"), std::string::npos) << caller.Seen;
  testsupport::TempDir callerDir;
  EXPECT_EQ(testsupport::SpliceTransfer(caller.Master, {"rz", "-b", "-q"}, callerDir.Path().string()), 0);
  caller.Seen.clear();
  ASSERT_TRUE(caller.WaitFor("Move your last-read pointers past the messages in the packet? ")) << caller.Seen;
  EXPECT_GT(PacketMessages(callerDir / "DEMOBBS.QWK").size(), 100u);
  caller.Type("n");
  ASSERT_TRUE(caller.WaitFor("< ENTER >")) << caller.Seen;
  caller.Type("\rqqy");
  EXPECT_EQ(console.WaitForExit(), 0);
}

// A packet the caller's rz skips (he has a file of that name) has not
// arrived, whatever sz's exit says: nothing moves and he is told. An upload
// of more than the board takes, in many files, is stopped, told and logged.
TEST_F(OfflineMailSession, ASkippedPacketMovesNothingAndAnOversizedUploadIsStopped) {
  if (!testsupport::HaveTelnetClient()) GTEST_SKIP() << "the telnet client is not installed";
  WriteFile(bbs_.DropFile(), DropFile("john smith", "38400", "1"));
  WriteFile(bbs_.Node() + "/VOREK.CFG",
            ReadFile(bbs_.Node() + "/VOREK.CFG") + "comport.1=fd:3\r\nqwk.upload.limit=64\r\n");
  const std::string lmr = ReadFile(bbs_.Root() + "message/SFMSG01.LMR");
  testsupport::LoopbackListener listener;
  testsupport::TelnetClient caller(listener.Port);
  int line = listener.Accept();
  ASSERT_GE(line, 0);
  PtySession console(VOREK_BIN, Options(line));
  close(line);
  ASSERT_TRUE(caller.WaitFor("FULL COLOR? ")) << caller.Seen;
  caller.Type("y");
  ASSERT_TRUE(caller.WaitFor("Enter Command:"));
  caller.Type("od");
  ASSERT_TRUE(caller.WaitFor("Start your ZMODEM download now")) << caller.Seen;
  testsupport::TempDir callerDir;
  WriteFile(callerDir / "DEMOBBS.QWK", "his own file");
  caller.Seen.clear();
  testsupport::SpliceTransfer(caller.Master, {"rz", "-b"}, callerDir.Path().string());
  ASSERT_TRUE(caller.WaitFor("< ENTER >")) << caller.Seen;
  EXPECT_NE(caller.Seen.find("The packet did not arrive (your program skipped the file"), std::string::npos)
      << caller.Seen;
  EXPECT_EQ(caller.Seen.find("Move your last-read pointers"), std::string::npos) << caller.Seen;
  EXPECT_EQ(ReadFile(callerDir / "DEMOBBS.QWK"), "his own file");
  caller.Type("\r");

  ASSERT_TRUE(caller.WaitFor("Offline Mail - [DUSQ?] ?"));
  std::vector<std::string> sz = {"sz", "-b", "-q"};
  for (int i = 0; i < 4; ++i) {
    std::string name = "PART" + std::to_string(i) + ".REP";
    std::string bytes(40 * 1024, '\0');
    for (std::size_t b = 0; b < bytes.size(); ++b) bytes[b] = static_cast<char>((b * 7919 + i) % 251);
    WriteFile(callerDir / name, bytes);
    sz.push_back(name);
  }
  caller.Seen.clear();
  caller.Type("u");
  ASSERT_TRUE(caller.WaitFor("Start your ZMODEM upload of DEMOBBS.REP now")) << caller.Seen;
  testsupport::SpliceTransfer(caller.Master, sz, callerDir.Path().string());
  ASSERT_TRUE(caller.WaitFor("< ENTER >", 30000)) << caller.Seen;
  EXPECT_NE(caller.Seen.find("The upload did not complete (it is larger than the board takes (64 KB in all))"),
            std::string::npos)
      << caller.Seen;
  caller.Type("\rqqy");
  EXPECT_EQ(console.WaitForExit(), 0);
  EXPECT_EQ(ReadFile(bbs_.Root() + "message/SFMSG01.LMR"), lmr);
  std::string log = ReadFile(bbs_.Node() + "/ZOT_ERR.LOG");
  EXPECT_NE(log.find("QWK download by John Smith failed: your program skipped the file"), std::string::npos) << log;
  EXPECT_NE(log.find("REP upload by John Smith failed: it is larger than the board takes"), std::string::npos) << log;
  EXPECT_TRUE(Leftovers(bbs_.Root() + "temp").empty());
}

// libzip is loaded when offline mail first needs it: without it the caller
// hears that packets cannot be made, the sysop reads why, and the session
// goes on.
TEST_F(OfflineMailSession, WithoutTheZipLibraryOfflineMailSaysSoAndTheSessionGoesOn) {
  WriteFile(bbs_.DropFile(), DropFile("ann lee", "0", "2"));
  testsupport::RunOptions options = Options();
  options.Environment["VOREK_LIBZIP"] = "/nonexistent/libzip.so.4";
  PtySession session(VOREK_BIN, options);
  ASSERT_TRUE(session.WaitForText("FULL COLOR?")) << session.Screen();
  session.Type("y");
  ASSERT_TRUE(session.WaitForText("Enter Command:")) << session.Screen();
  session.Type("od");
  ASSERT_TRUE(session.WaitForText("< ENTER >")) << session.Screen();
  EXPECT_NE(session.Screen().find("Sorry, your packet could not be made: ZIP archives (libzip) is not available"),
            std::string::npos)
      << session.Screen();
  session.Type("\rq");
  ASSERT_TRUE(session.WaitForText("Enter Command:")) << session.Screen();
  session.Type("qy");
  EXPECT_EQ(session.WaitForExit(), 0);
  std::string log = ReadFile(bbs_.Node() + "/ZOT_ERR.LOG");
  EXPECT_NE(log.find("ZIP archives (libzip) is not available: /nonexistent/libzip.so.4"), std::string::npos) << log;
}

TEST_F(OfflineMailSession, TheConsoleWritesAndReadsPacketsInItsDirectory) {
  WriteFile(bbs_.DropFile(), DropFile("ann lee", "0", "2"));
  PtySession session(VOREK_BIN, Options());
  ASSERT_TRUE(session.WaitForText("FULL COLOR?")) << session.Screen();
  session.Type("y");
  ASSERT_TRUE(session.WaitForText("Enter Command:")) << session.Screen();
  // No sysop: the first free cell of the menu's third column.
  EXPECT_EQ(session.Row(5).substr(50, 22), "  <O> ... Offline Mail") << session.Screen();
  session.Type("o");
  ASSERT_TRUE(session.WaitForText("Offline Mail - [DUSQ?] ?")) << session.Screen();
  session.Type("d");
  ASSERT_TRUE(session.WaitForText("Move your last-read pointers")) << session.Screen();
  session.Type("n");
  ASSERT_TRUE(session.WaitForText("< ENTER >")) << session.Screen();
  session.Type("\r");
  std::string packet = bbs_.Root() + "qwk/DEMOBBS.QWK";
  EXPECT_GT(PacketMessages(packet).size(), 50u);

  testsupport::ZipOf(bbs_.Root() + "qwk/DEMOBBS.REP", {{"DEMOBBS.MSG", Reply("Written offline at the console.")}});
  ASSERT_TRUE(session.WaitForText("Offline Mail - [DUSQ?] ?")) << session.Screen();
  session.Type("u");
  ASSERT_TRUE(session.WaitForText("message(s) stored.")) << session.Screen();
  EXPECT_NE(session.Screen().find("stored in conference 1 as message #"), std::string::npos) << session.Screen();
  session.Type("\r");
  // The same packet twice stores nothing twice.
  ASSERT_TRUE(session.WaitForText("Offline Mail - [DUSQ?] ?")) << session.Screen();
  session.Type("u");
  ASSERT_TRUE(session.WaitForText("already stored from an earlier upload.")) << session.Screen();
  session.Type("\rq");
  ASSERT_TRUE(session.WaitForText("Enter Command:")) << session.Screen();
  session.Type("qy");
  EXPECT_EQ(session.WaitForExit(), 0);
  std::string dat = ReadFile(bbs_.Root() + "message/SFMSG01.DAT");
  std::size_t first = dat.find("Written offline at the console.");
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(dat.find("Written offline at the console.", first + 1), std::string::npos);
  EXPECT_TRUE(Leftovers(bbs_.Root() + "temp").empty());
}

}  // namespace

namespace {

// multimail, Debian's offline reader, on a pseudo-terminal: it opens a
// packet the real vorek wrote at the console, a reply is written in it, and
// the REP it makes is stored by vorek.
TEST_F(OfflineMailSession, MultimailReadsOurPacketAndWritesARepWeStore) {
  if (!Have("mm") || !Have("zip") || !Have("unzip")) GTEST_SKIP() << "multimail, zip or unzip is not installed";
  WriteFile(bbs_.DropFile(), DropFile("ann lee", "0", "2"));
  const std::string qwk = bbs_.Root() + "qwk";
  // Every subject holds a pi, which is also QWK's line end: it travels as
  // "?", and no reader cuts the subject at it.
  for (const auto& entry : std::filesystem::directory_iterator(bbs_.Root() + "message")) {
    if (entry.path().extension() != ".PTR") continue;
    std::string ptr = ReadFile(entry.path().string());
    for (std::size_t at = 0; at + 256 <= ptr.size(); at += 256) {
      msgbase::MessageHeader h = msgbase::DecodeHeader(std::as_bytes(std::span(ptr.data() + at, 256)));
      h.Subject = "The value of \xE3 is 3.14159 today";
      msgbase::EncodeHeader(h);
      ptr.replace(at, 256, reinterpret_cast<const char*>(h.Raw.data()), 256);
    }
    WriteFile(entry.path().string(), ptr);
  }
  {
    PtySession session(VOREK_BIN, Options());
    ASSERT_TRUE(session.WaitForText("FULL COLOR?")) << session.Screen();
    session.Type("y");
    ASSERT_TRUE(session.WaitForText("Enter Command:")) << session.Screen();
    session.Type("od");
    ASSERT_TRUE(session.WaitForText("Move your last-read pointers")) << session.Screen();
    session.Type("n\rqqy");
    EXPECT_EQ(session.WaitForExit(), 0);
  }
  ASSERT_FALSE(ReadFile(qwk + "/DEMOBBS.QWK").empty());

  // The reader's own settings: replies go where the console looks for
  // them, and its editor is a script that writes the reply.
  testsupport::TempDir home;
  std::string script = home / "write-reply";
  // (a second passes first: multimail takes a file with its old time for
  // one the writer left alone)
  WriteFile(script, "#!/bin/sh\nsleep 1\nprintf 'Written in multimail.\\nSecond line.\\n' > \"$1\"\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  std::string mail = home / "mmail";
  WriteFile(home / ".mmailrc", "Version: 0.52\nUserName: Ann Lee\nmmHomeDir: " + mail + "\nTempDir: " + mail +
                                   "\neditor: " + script + "\nPacketDir: " + qwk + "\nReplyDir: " + qwk +
                                   "\nSaveDir: " + mail + "/save\nAddressBook: " + mail + "/addressbook\nTaglineFile: " +
                                   mail + "/taglines\nColorFile: " + mail + "/colors\nUseColors: No\n"
                                   "zipUncompressCommand: unzip -joLq\nzipCompressCommand: zip -jkq\n"
                                   "UseTaglines: No\nAutoSaveReplies: Yes\nExpertMode: Yes\nMouse: No\n");
  std::string rep;  // the REP multimail made
  testsupport::RunOptions reader;
  reader.Arguments = {qwk + "/DEMOBBS.QWK"};
  reader.Directory = home.Path().string();
  reader.Environment = {{"HOME", home.Path().string()}, {"TERM", "xterm"}, {"LC_ALL", "C"}};
  {
    PtySession mm("/usr/bin/mm", reader);
    ASSERT_TRUE(mm.WaitForText("DEMOBBS", 20000)) << mm.Screen();
    if (mm.Screen().find("Edit .mmailrc now?") != std::string::npos) {
      mm.Type("n");
      ASSERT_TRUE(mm.WaitForText("DEMOBBS.QWK", 20000)) << mm.Screen();
    }
    // The welcome screen, then the bulletins question, then the areas.
    if (mm.Screen().find("ANSI View") != std::string::npos) mm.Type("q");
    ASSERT_TRUE(mm.WaitForText("Active Areas", 20000)) << mm.Screen();
    if (mm.Screen().find("View bulletins") != std::string::npos) {
      mm.Type("n");
      ASSERT_TRUE(mm.WaitForText("Active Areas")) << mm.Screen();
    }
    EXPECT_NE(mm.Screen().find("Main Board"), std::string::npos) << mm.Screen();
    EXPECT_NE(mm.Screen().find("Door: VOREK"), std::string::npos) << mm.Screen();
    // Into the first area with mail, the first letter, a reply to it.
    mm.Type("+\r");
    ASSERT_TRUE(mm.WaitForText("Msg#")) << mm.Screen();
    EXPECT_NE(mm.Screen().find("The value of ? is 3.14159"), std::string::npos) << mm.Screen();
    mm.Type("\r");
    ASSERT_TRUE(mm.WaitForText("Subj:")) << mm.Screen();
    EXPECT_NE(mm.Screen().find("The value of ? is 3.14159 today"), std::string::npos) << mm.Screen();
    mm.Type("r");
    ASSERT_TRUE(mm.WaitForText("Reply goes to area")) << mm.Screen();
    mm.Type("\r");
    ASSERT_TRUE(mm.WaitForText("Subj:")) << mm.Screen();
    mm.Type("\r");
    ASSERT_TRUE(mm.WaitForText("private?")) << mm.Screen();
    mm.Type("\r");  // as it offers
    // The editor script runs; the reply is saved into the REP at once.
    for (int waited = 0; waited < 15000 && !std::filesystem::exists(qwk + "/demobbs.rep"); waited += 100) {
      if (mm.Screen().find("Cancel this letter?") != std::string::npos) mm.Type("\x1b[C\r");  // "No"
      mm.WaitForText("\x01never\x01", 100);
    }
    // multimail rewrites the REP as replies are saved (through zip): it is
    // taken once it has stood unchanged for a second.
    std::string last = "\x01";
    for (int waited = 0; waited < 15000 && (rep.empty() || rep != last); waited += 1000) {
      last = rep;
      mm.WaitForText("\x01never\x01", 1000);
      rep = std::filesystem::exists(qwk + "/demobbs.rep") ? ReadFile(qwk + "/demobbs.rep") : std::string();
    }
    EXPECT_FALSE(rep.empty()) << mm.Screen();
    mm.Signal(SIGTERM);
    mm.WaitForExit(5000);
  }
  ASSERT_FALSE(rep.empty());
  WriteFile(qwk + "/demobbs.rep", rep);  // as it stood, whatever its end did to it

  PtySession session(VOREK_BIN, Options());
  ASSERT_TRUE(session.WaitForText("FULL COLOR?")) << session.Screen();
  session.Type("y");
  ASSERT_TRUE(session.WaitForText("Enter Command:")) << session.Screen();
  session.Type("ou");
  ASSERT_TRUE(session.WaitForText("message(s) stored.")) << session.Screen();
  EXPECT_NE(session.Screen().find("1 message(s) stored."), std::string::npos) << session.Screen();
  session.Type("\rqqy");
  EXPECT_EQ(session.WaitForExit(), 0);
  bool found = false;
  for (const auto& entry : std::filesystem::directory_iterator(bbs_.Root() + "message"))
    if (entry.path().extension() == ".DAT" && ReadFile(entry.path().string()).find("Written in multimail.\x01Second line.") != std::string::npos)
      found = true;
  EXPECT_TRUE(found);
}

}  // namespace
