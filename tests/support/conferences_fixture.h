// Conference files for tests: a conference file and message bases written
// with the record codecs in a temporary directory, user 1 the caller.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/conferences.h"
#include "msgbase/message_base.h"
#include "support/temp_dir.h"
#include "util/program_end.h"

namespace testsupport {

using msgbase::Conference;
using msgbase::ConferenceList;
using msgbase::CurrentConferenceInfo;
using msgbase::EncodeConference;
using msgbase::EncodeHeader;
using msgbase::EncodeIndexEntry;
using msgbase::InitRecordCaches;
using msgbase::MessageHeader;
using msgbase::PreviewMode;

// Each test starts from reset globals aimed at a fresh temporary directory; the helpers write the
// conference file and message bases there, and LmrOnDisk reads back what the code under test
// stored.
class ConferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Caches and the file error are cleared first so that state left by an earlier test in the
    // same process does not carry over.
    InitRecordCaches();
    util::ClearFileError();
    config::Settings = {};
    config::Settings.MessageDirectory = dir_.Path().string();
    host::Drop = {};
    host::Drop.BbsPath = dir_.Path().string() + "/";
    host::Drop.UserNumber = 1;
    ConferenceList.clear();
    CurrentConferenceInfo = {};
    PreviewMode = false;
  }
  void TearDown() override { util::ClearFileError(); }

  void WriteConferences(std::vector<std::pair<std::string, Conference>> conferences) {
    std::string bytes;
    // The name is set before encoding so that it lands in Raw; records are appended in vector
    // order, so the first pair becomes the file's first record.
    for (auto& [name, c] : conferences) {
      c.Name = name;
      EncodeConference(c);
      bytes.append(reinterpret_cast<const char*>(c.Raw.data()), c.Raw.size());
    }
    testsupport::WriteFile(dir_ / "SFMCONF.DAT", bytes);
  }

  // Conference n with the given message numbers and user 1's LMR.
  std::string Base(int n) { return dir_ / ("SFMSG0" + std::to_string(n)); }

  // One header goes into .PTR and one index entry into .IDX for each number, in the order given;
  // .DAT stays empty.
  void WriteMessages(int n, const std::vector<std::int32_t>& numbers, std::int32_t lmr) {
    std::string base = Base(n);
    std::string ptr, idx;
    for (std::int32_t number : numbers) {
      MessageHeader h;
      h.MessageNumber = number;
      h.Subject = "Message " + std::to_string(number);
      EncodeHeader(h);
      ptr.append(reinterpret_cast<const char*>(h.Raw.data()), h.Raw.size());
      auto entry = EncodeIndexEntry({0, 0, number, number});
      idx.append(reinterpret_cast<const char*>(entry.data()), entry.size());
    }
    testsupport::WriteFile(base + ".PTR", ptr);
    testsupport::WriteFile(base + ".IDX", idx);
    testsupport::WriteFile(base + ".DAT", "");
    // The last-read number is stored little-endian in bytes 4 and 5 and keeps only its low 16
    // bits: 300 gives 0x2C, then 0x01.
    std::string lmr8(8, '\0');
    lmr8[4] = static_cast<char>(lmr & 0xFF);
    lmr8[5] = static_cast<char>(lmr >> 8 & 0xFF);
    testsupport::WriteFile(base + ".LMR", lmr8);
  }

  // The file must hold at least six bytes; bytes 4 and 5 are read back as an unsigned 16-bit
  // value.
  std::int32_t LmrOnDisk(int n) {
    std::string bytes = testsupport::ReadFile(Base(n) + ".LMR");
    return static_cast<unsigned char>(bytes[4]) | static_cast<unsigned char>(bytes[5]) << 8;
  }

  testsupport::TempDir dir_;
};

}  // namespace testsupport
