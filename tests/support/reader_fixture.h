// A conference on disk and a caller at a fake line, for the reader and the
// index driven in-process.
#pragma once

#include <string>
#include <vector>

#include "support/terminal_fixture.h"
#include "msgbase/conferences.h"
#include "session/conference_loading.h"
#include "msgbase/message_base.h"
#include "msgbase/message_text.h"
#include "reader/message_index.h"
#include "reader/message_reader.h"
#include "session/session_state.h"
#include "support/temp_dir.h"
#include "users/profile_file.h"
#include "util/name_hash.h"
#include "util/program_end.h"

// One message as WriteMessages puts it on disk. Only these fields vary; the subject and date are
// fixed there.
struct TestMessage {
  std::string To = "All";
  std::string From = "Bob Jones";
  bool Private = false;
  bool Deleted = false;
  bool Received = false;
  int Lines = 3;
  std::int32_t Number = 0;  // 0: its position
};

// Resets each global the reader touches before every test and points the message and common
// directories at a fresh temporary folder. As a result, the files written by WriteConferenceFile
// and WriteMessages are the ones Enter loads.
class ReaderTest : public TerminalTest {
 protected:
  void SetUp() override {
    TerminalTest::SetUp();
    util::ClearFileError();
    msgbase::InitRecordCaches();
    msgbase::MessageText = msgbase::MessageTextState{};
    msgbase::ConferenceList.clear();
    msgbase::CurrentConferenceInfo = {};
    msgbase::PreviewMode = false;
    reader::Reader = reader::ReaderState{};
    reader::HighlightText.clear();
    session::Session = session::SessionState{};
    session::Session.MenuHints = {"hint0", "hint1", "hint2", "hint3", "hint4"};
    session::Session.MenuHintIndex = 1;
    users::Profiles = users::ProfileState{};
    config::Settings.MessageDirectory = dir_.Path().string();
    config::Settings.CommonDirectory = dir_.Path().string();
    host::Drop.UserName = "Ann Lee";
    host::Drop.UserNumber = 0;
    host::Drop.SecurityLevel = 10;
    host::Drop.BbsPath = dir_.Path().string() + "/";
  }
  void TearDown() override {
    TerminalTest::TearDown();
    util::ClearFileError();
  }

  // All message base files of conference n share this stem: SFMSG01 for n = 1, SFMSG010 for n =
  // 10, followed by .PTR, .IDX, .DAT or .LMR.
  std::string Base(int n) const { return dir_ / ("SFMSG0" + std::to_string(n)); }

  // Conferences are numbered 1 to count in order, with their encoded raw records laid end to end.
  void WriteConferenceFile(int count) {
    std::string bytes;
    for (int n = 1; n <= count; ++n) {
      msgbase::Conference c;
      c.Name = "Conference " + std::to_string(n);
      msgbase::EncodeConference(c);
      bytes.append(reinterpret_cast<const char*>(c.Raw.data()), c.Raw.size());
    }
    testsupport::WriteFile(dir_ / "SFMCONF.DAT", bytes);
  }

  void WriteMessages(int n, const std::vector<TestMessage>& messages, std::int32_t lmr) {
    std::string ptr, idx, dat;
    for (std::size_t i = 0; i < messages.size(); ++i) {
      const TestMessage& m = messages[i];
      msgbase::MessageHeader h;
      h.To = m.To;
      h.From = m.From;
      h.Subject = "Subject " + std::to_string(i + 1);
      h.DateTime = "02-03-95 14:05:09";
      h.Private = m.Private;
      h.Deleted = m.Deleted;
      h.Received = m.Received;
      h.MessageNumber = m.Number ? m.Number : static_cast<std::int32_t>(i + 1);
      h.OriginalNumber = h.MessageNumber;
      std::string text;
      for (int l = 1; l <= m.Lines; ++l) text += "Line " + std::to_string(l) + " of message " + std::to_string(i + 1) + "\x01";
      msgbase::AppendTextSegments(dat, text, h);
      msgbase::AppendHeaderAndIndex(ptr, idx, h);
    }
    testsupport::WriteFile(Base(n) + ".PTR", ptr);
    testsupport::WriteFile(Base(n) + ".IDX", idx);
    testsupport::WriteFile(Base(n) + ".DAT", dat);
    std::string lmrBytes(4, '\0');
    // The last-read number is stored as four little-endian bytes, so 258 becomes 02 01 00 00.
    for (int b = 0; b < 4; ++b) lmrBytes[static_cast<std::size_t>(b)] = static_cast<char>(lmr >> (8 * b) & 0xFF);
    testsupport::WriteFile(Base(n) + ".LMR", lmrBytes);
  }

  void Enter(int n) {
    msgbase::MessageText = msgbase::MessageTextState{};  // the files were rewritten
    // Loads the list before reading conference n, then the session's conference state. Finally it
    // discards what that printed, so tests see only the reader's output.
    msgbase::LoadConferenceList(false);
    msgbase::ReadConference(n);
    session::LoadConference(n);
    line_.Take();
  }

  msgbase::MessageHeader HeaderOnDisk(int n, int k) {
    // Header k is the k-th 256-byte record of the .PTR file, counting from 1.
    std::string bytes = testsupport::ReadFile(Base(n) + ".PTR").substr(static_cast<std::size_t>(k - 1) * 256, 256);
    return msgbase::DecodeHeader(std::as_bytes(std::span(bytes.data(), bytes.size())));
  }

  std::int32_t LmrOnDisk(int n) {
    std::string bytes = testsupport::ReadFile(Base(n) + ".LMR");
    // Only the low two bytes are combined, so the bytes 02 01 read back as 258.
    return static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8;
  }

  // Run the reader (not in queue mode unless asked) with the caller's keys,
  // typed ten seconds apart: notices throw away keys typed ahead.
  void Read(const std::string& keys, bool queue = false) {
    // Keys are scheduled on the fake clock from the current time, one every 10 s: at NowMs 0, the
    // keys "ab" arrive at 10000 and 20000.
    long long at = clock_.NowMs;
    for (char key : keys) clock_.KeysAt(at += 10000, std::string(1, key));
    int request = 0;
    reader::ReadMessages(queue, request);
  }

  testsupport::TempDir dir_;
};
