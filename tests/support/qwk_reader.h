// The tests' own reader of QWK packets and writer of REP packets, written
// from the public descriptions of the format (128-byte blocks; a header of
// status, number, date, time, to, from, subject, password, reference,
// block count, active flag, conference word, logical number, tag; lines
// ended by 0xE3; .NDX entries of a Microsoft binary float and a byte), not
// from the program's own codecs, so that the two can disagree.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct QwkMessage {
  char Status = 0;
  std::string Number, Date, Time, To, From, Subject, Reference;
  int Blocks = 0;
  unsigned char Active = 0;
  int Conference = 0;
  int Logical = 0;
  std::vector<std::string> Lines;  // the text split at 0xE3, trailing blanks of the last block gone
  std::size_t HeaderBlock = 0;     // counting the first block as 1
};

// MESSAGES.DAT as messages; fails the test on a layout fault.
std::vector<QwkMessage> ReadMessagesDat(const std::string& bytes);
// A .NDX file as (block, conference) pairs.
std::vector<std::pair<std::uint32_t, int>> ReadNdx(const std::string& bytes);
// The float of the Microsoft binary format, decoded by its definition:
// exponent byte e (bias 129, 0 = zero), sign in the top bit of byte 2, a
// 24-bit mantissa with its leading 1 implied.
double MsbinValue(const unsigned char bytes[4]);

struct RepReply {
  int Conference = 1;
  char Status = ' ';
  std::string To = "ALL", From = "SOMEBODY", Subject = "Hello";
  std::vector<std::string> Lines = {"A line of text."};
  std::string Reference;
  std::string BlocksOverride;  // "" for the right count
  bool Deleted = false;
};
// <BBSID>.MSG bytes.
std::string WriteRepMessages(const std::string& bbsId, const std::vector<RepReply>& replies);
// A ZIP archive of the given members (through the zip program's format as
// libzip writes it).
std::string ZipOf(const std::string& path, const std::vector<std::pair<std::string, std::string>>& members);

}  // namespace testsupport
