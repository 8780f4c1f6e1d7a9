// The host's drop file, SFDOORS.DAT: the caller and the connection.
//
// One field per line, CR LF line ends. Number lines hold a token (an
// optional sign, then decimal digits, or "$" and hexadecimal digits) after
// any blanks, tabs and line ends, and the rest of the line is ignored; text
// lines are taken whole. Past the end of the file, or a Ctrl-Z, a number
// reads as 0 and a text as empty. Lines 1-33 are the fields below; line 34
// is optional, and later host formats add more lines, which are kept as
// they were read, whatever their length, and written back unchanged. A NUL
// byte in the BBS path (line 9) makes that line malformed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct DropInfo {
  std::uint16_t UserNumber = 0;      // 1: record in the host user file and the .LMR files
  std::string UserName;              // 2
  std::string Field3;                // 3: kept (hosts put the password here)
  std::string FirstName;             // 4
  std::int32_t BaudRate = 0;         // 5: 0 = caller at the local console
  std::uint16_t ComPort = 0;         // 6: 1-4
  std::uint16_t MinutesLeft = 0;     // 7
  std::int32_t Field8 = 0;           // 8: kept
  std::string BbsPath;               // 9: host home directory, ending in "\"
  std::string AnsiFlag;              // 10: "TRUE" for ANSI graphics
  std::uint16_t SecurityLevel = 0;   // 11
  std::int32_t Field12 = 0;          // 12: kept
  std::int32_t Field13 = 0;          // 13: kept
  std::uint16_t ExtraMinutes = 0;    // 14
  std::int32_t SessionStart = 0;     // 15: seconds after midnight
  std::int32_t SecondsAllowed = 0;   // 16
  std::string Field17;               // 17: kept
  std::string Field18;               // 18: kept
  std::string CallerRateFlag;        // 19: "TRUE": open the port at BaudRate
  std::int32_t LockedRate = 0;       // 20
  std::string ErrorCorrection;       // 21: "TRUE" for an error-correcting link
  std::uint16_t LastConference = 0;  // 22
  std::uint16_t Field23 = 0;         // 23: kept
  std::uint16_t NodeNumber = 0;      // 24
  std::uint16_t Field25 = 0;         // 25: kept
  std::uint16_t Field26 = 0;         // 26: kept
  std::int32_t Field27 = 0;          // 27: kept
  std::int32_t Field28 = 0;          // 28: kept
  std::uint16_t Field29 = 0;         // 29: kept
  std::uint16_t Field30 = 0;         // 30: kept
  std::string Field31;               // 31: kept
  std::string City;                  // 32
  std::uint16_t Field33 = 0;         // 33: kept
  std::string ExtraLine = "NONE";    // 34: "NONE" when the file has no 34th line
  std::vector<std::string> LaterLines;  // 35 and on, as the host wrote them
};

// The drop file of this program run.
extern DropInfo Drop;

// Parse the bytes of a drop file. On a malformed number line, returns false
// with that line's number (1-based) in `badLine`.
bool ParseDropFile(std::string_view bytes, DropInfo& info, int& badLine);
// The bytes of a drop file for `info`.
std::string FormatDropFile(const DropInfo& info);

// Read the drop file at `path` into `info`. On failure returns the line to
// show on the local screen; the program then ends with exit code 1.
std::optional<std::string> LoadDropFile(const std::string& path, DropInfo& info);
// Rewrite the drop file through a new file renamed over it, so that the
// host never finds it cut short; returns the DOS error (0 on success).
int WriteDropFile(const std::string& path, const DropInfo& info);

}  // namespace host
