/*
 * Decodes and encodes QWK-style packet files byte by byte for tests, reporting layout problems
 * through gtest expectations rather than exceptions. ReadMessagesDat walks 128-byte blocks, where
 * each message is a header block followed by its text blocks. ReadNdx turns 5-byte entries into
 * numbers through MsbinValue. WriteRepMessages builds the matching reply file, and ZipOf packs
 * members into an archive with libzip.
 */
#include "support/qwk_reader.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace testsupport {

namespace {

std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Cuts to the width and then pads with spaces, so each header field lands at its fixed offset.
std::string Padded(const std::string& s, std::size_t width) {
  std::string out = s.substr(0, width);
  out.resize(width, ' ');
  return out;
}

}  // namespace

std::vector<QwkMessage> ReadMessagesDat(const std::string& bytes) {
  std::vector<QwkMessage> messages;
  EXPECT_EQ(bytes.size() % 128, 0u) << "MESSAGES.DAT is not whole blocks";
  std::size_t blocks = bytes.size() / 128;
  std::size_t at = 1;  // block 0 is the producer's
  while (at < blocks) {
    const char* h = bytes.data() + at * 128;
    QwkMessage m;
    m.Status = h[0];
    m.Number = Trim(std::string(h + 1, 7));
    m.Date = std::string(h + 8, 8);
    m.Time = std::string(h + 16, 5);
    m.To = Trim(std::string(h + 21, 25));
    m.From = Trim(std::string(h + 46, 25));
    m.Subject = Trim(std::string(h + 71, 25));
    m.Reference = Trim(std::string(h + 108, 8));
    // std::stoi throws when the block-count field holds no number, and the test sees that as an
    // exception.
    m.Blocks = std::stoi(std::string(h + 116, 6));
    m.Active = static_cast<unsigned char>(h[122]);
    m.Conference = static_cast<unsigned char>(h[123]) | static_cast<unsigned char>(h[124]) << 8;
    m.Logical = static_cast<unsigned char>(h[125]) | static_cast<unsigned char>(h[126]) << 8;
    m.HeaderBlock = at + 1;
    // A message needs its header plus at least one text block and must not run past the last
    // block. Otherwise reading stops and returns the messages gathered so far.
    if (m.Blocks < 2 || at + static_cast<std::size_t>(m.Blocks) > blocks) {
      ADD_FAILURE() << "message at block " << at + 1 << " claims " << m.Blocks << " blocks";
      break;
    }
    // A count of 4 blocks means 3 text blocks: 384 bytes starting at the block after the header.
    std::string text = bytes.substr((at + 1) * 128, static_cast<std::size_t>(m.Blocks - 1) * 128);
    // Trimming removes the space padding of the last block, so a text ending in 0xE3 yields no
    // empty last line.
    text = Trim(text);
    std::string line;
    for (char c : text) {
      if (c == '\xE3') {
        m.Lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    if (!line.empty()) m.Lines.push_back(line);
    at += static_cast<std::size_t>(m.Blocks);
    messages.push_back(m);
  }
  return messages;
}

double MsbinValue(const unsigned char b[4]) {
  if (b[3] == 0) return 0;
  // Bytes 00 00 00 81 give a mantissa of 1.0 and an exponent of 129 - 129 = 0, so the value is
  // 1.0. An exponent byte of 0x84 with the same mantissa gives 2^3 = 8.
  double mantissa = 1.0 + ((b[2] & 0x7F) * 65536.0 + b[1] * 256.0 + b[0]) / 8388608.0;
  double value = std::ldexp(mantissa, b[3] - 129);
  return (b[2] & 0x80) ? -value : value;
}

std::vector<std::pair<std::uint32_t, int>> ReadNdx(const std::string& bytes) {
  std::vector<std::pair<std::uint32_t, int>> entries;
  EXPECT_EQ(bytes.size() % 5, 0u);
  for (std::size_t i = 0; i + 5 <= bytes.size(); i += 5) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + i);
    entries.emplace_back(static_cast<std::uint32_t>(MsbinValue(b)), b[4]);
  }
  return entries;
}

std::string WriteRepMessages(const std::string& bbsId, const std::vector<RepReply>& replies) {
  std::string out = Padded(bbsId, 128);
  for (const RepReply& r : replies) {
    std::string text;
    for (const std::string& line : r.Lines) text += line + '\xE3';
    // A 130-byte text takes 2 blocks and is padded with spaces to 256 bytes; the header's count
    // then reads 3.
    std::size_t textBlocks = (text.size() + 127) / 128;
    text.resize(textBlocks * 128, ' ');
    std::string h;
    h += r.Status;
    h += Padded(std::to_string(r.Conference), 7);
    h += "12-13-26";
    h += "10:30";
    h += Padded(r.To, 25);
    h += Padded(r.From, 25);
    h += Padded(r.Subject, 25);
    h += Padded("", 12);
    h += Padded(r.Reference, 8);
    h += Padded(r.BlocksOverride.empty() ? std::to_string(textBlocks + 1) : r.BlocksOverride, 6);
    h += static_cast<char>(r.Deleted ? 0xE2 : 0xE1);
    h += static_cast<char>(r.Conference & 0xFF);
    h += static_cast<char>(r.Conference >> 8);
    h += '\0';
    h += '\0';
    h += ' ';
    out += h + text;
  }
  return out;
}

std::string ZipOf(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  EXPECT_NE(archive, nullptr);
  if (archive == nullptr) return path;
  for (const auto& [name, bytes] : members) {
    // The copy is handed to libzip with its free flag set, so the archive releases it.
    void* copy = std::malloc(bytes.size() + 1);
    std::memcpy(copy, bytes.data(), bytes.size());
    zip_source_t* source = zip_source_buffer(archive, copy, bytes.size(), 1);
    EXPECT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_RAW), 0) << name;
  }
  EXPECT_EQ(zip_close(archive), 0);
  return path;
}

}  // namespace testsupport
