// Every decoder of outside input, fed seeded random and mutated bytes: the
// drop file, configuration lines, key sequences, the ANSI console device,
// records and message text. Run under the sanitizers, a crash, an
// out-of-bounds read or a hang here is a fault; the results are also
// checked for the limits the decoders promise.
#include <gtest/gtest.h>

#include <random>

#include "config/configuration.h"
#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/message_text.h"
#include "msgbase/origin_address.h"
#include "msgbase/records.h"
#include "terminal/ansi_interpreter.h"
#include "terminal/key_decoder.h"
#include "terminal/screen_model.h"
#include "users/profile_file.h"
#include "util/text.h"

namespace {

// The size is drawn from 0 to maxSize inclusive, so rng() % 401 for a maximum of 400. An empty
// alphabet allows any byte from 0 to 255; otherwise each byte comes from the alphabet.
std::string RandomBytes(std::mt19937& rng, std::size_t maxSize, const std::string& alphabet = {}) {
  std::size_t size = rng() % (maxSize + 1);
  std::string bytes(size, '\0');
  for (char& c : bytes)
    c = alphabet.empty() ? static_cast<char>(rng() & 0xFF) : alphabet[rng() % alphabet.size()];
  return bytes;
}

TEST(DecoderRobustness, DropFiles) {
  // A fixed seed feeds the same inputs on every run, so a failure repeats. Odd turns draw from a
  // narrow alphabet, even turns from any bytes.
  std::mt19937 rng(1);
  for (int i = 0; i < 3000; ++i) {
    std::string bytes = RandomBytes(rng, 400, i % 2 ? std::string("0123456789$-+ \t\r\n\x1A" "abc") : std::string());
    host::DropInfo info;
    int bad = 0;
    if (host::ParseDropFile(bytes, info, bad)) {
      // What is read can be written and read back to the same fields.
      host::DropInfo again;
      // Only a parsed file is written back; the name is compared with its first 255 characters,
      // the most the round trip is expected to keep.
      ASSERT_TRUE(host::ParseDropFile(host::FormatDropFile(info), again, bad));
      EXPECT_EQ(again.UserName, info.UserName.substr(0, 255));
      EXPECT_EQ(again.SecurityLevel, info.SecurityLevel);
    } else {
      // A rejected file must report a bad count from 1 to 34.
      EXPECT_GE(bad, 1);
      EXPECT_LE(bad, 34);
    }
  }
}

TEST(DecoderRobustness, ConfigurationLinesAndNumbers) {
  std::mt19937 rng(2);
  for (int i = 0; i < 3000; ++i) {
    // Settings and drop data are reset each turn, so one line's effect cannot carry into the next.
    config::Settings = {};
    host::Drop = {};
    std::string line = RandomBytes(rng, 120, "=;. \bcolor.mainmessage.locationdoor_a.61$-0123456789xyz");
    config::ApplyConfigurationLine(line, i % 2 == 0);
    EXPECT_LE(config::Settings.MessageDirectory.size(), 80u);
    std::int32_t value = 0;
    // The result is not checked: only a crash, an out-of-bounds read or a hang shows up here.
    util::ParseWholeNumber(RandomBytes(rng, 16, " +-$0123456789abcdefABCDEFg"), value);
    std::string name = RandomBytes(rng, 60);
    util::ProperName(name);
    EXPECT_LE(name.size(), 30u);
  }
}

TEST(DecoderRobustness, KeySequencesAndTheConsoleDevice) {
  std::mt19937 rng(3);
  for (int i = 0; i < 2000; ++i) {
    // A fresh decoder each turn; after the flush, no half sequence left at the end of the input
    // may remain in Pending.
    terminal::KeyDecoder decoder;
    std::string keys;
    std::string input = RandomBytes(rng, 64, i % 2 ? std::string("\x1b" "[O~;0123456789ABCDHFPQRSa\x7f") : std::string());
    terminal::DecodeKeys(decoder, input, keys);
    terminal::FlushPendingKeys(decoder, keys);
    EXPECT_TRUE(decoder.Pending.empty());

    terminal::ResetScreen();
    terminal::ResetConsoleDevice();
    // The window spans columns 1 to 80 and rows 1 to 24, and the cursor must stay inside it
    // whatever the bytes do.
    terminal::SetWindow(1, 1, 80, 24);
    terminal::ConsoleDeviceWrite(RandomBytes(rng, 300, i % 2 ? std::string("\x1b" "[;0123456789HJKmsuABCDf\r\n\tx") : ""));
    EXPECT_GE(terminal::Screen.X, 1);
    EXPECT_LE(terminal::Screen.X, 80);
    EXPECT_GE(terminal::Screen.Y, 1);
    EXPECT_LE(terminal::Screen.Y, 24);
  }
}

TEST(DecoderRobustness, RecordsAndMessageText) {
  std::mt19937 rng(4);
  for (int i = 0; i < 2000; ++i) {
    // The same 512 random bytes are decoded as each record kind; encoding the decoded record must
    // leave its Raw equal to the input, byte for byte.
    std::array<std::byte, 512> raw{};
    for (auto& b : raw) b = static_cast<std::byte>(rng() & 0xFF);
    auto header = msgbase::DecodeHeader(raw);
    EXPECT_LE(header.From.size(), 30u);
    msgbase::EncodeHeader(header);
    EXPECT_TRUE(std::equal(header.Raw.begin(), header.Raw.end(), raw.begin()));  // unchanged: byte for byte
    auto conference = msgbase::DecodeConference(raw);
    msgbase::EncodeConference(conference);
    EXPECT_TRUE(std::equal(conference.Raw.begin(), conference.Raw.end(), raw.begin()));
    auto user = msgbase::DecodeHostUser(raw);
    msgbase::EncodeHostUser(user);
    EXPECT_TRUE(std::equal(user.Raw.begin(), user.Raw.end(), raw.begin()));
    auto profile = users::DecodeProfile(raw);
    users::EncodeProfile(profile);
    EXPECT_TRUE(std::equal(profile.Raw.begin(), profile.Raw.end(), raw.begin()));

    // Starts with one empty line for the text to be appended to; no resulting line may exceed 79
    // characters.
    std::vector<std::string> lines(1);
    msgbase::AppendStoredText(lines, RandomBytes(rng, 600, i % 2 ? std::string(" x\x01" "\r\n") : std::string()));
    for (const std::string& line : lines) EXPECT_LE(line.size(), 79u);
    // The origin line follows the text lines, and the address taken from them may not exceed 80
    // characters.
    lines.push_back(" * Origin:" + RandomBytes(rng, 60, "()Node_ID: 1:2/3x"));
    EXPECT_LE(msgbase::OriginAddress(lines).size(), 80u);
  }
}

}  // namespace
