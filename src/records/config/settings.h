// The sysop's choices for one node: directories, feature switches, the ten
// screen colours and the door table, with their defaults.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace config {

struct DoorEntry {
  std::string Name;
  std::uint16_t ExitCode = 0;  // 0: not configured
  bool operator==(const DoorEntry&) const = default;
};

struct SettingsRecord {
  std::string MessageDirectory = "C:\\SF\\MESSAGE";
  std::string CommonDirectory = "C:\\SF\\WORK";
  std::string WorkDirectory = "C:\\TEMP";
  bool UseFossil = true;
  bool ScanQueueOnly = false;
  bool AllowQuoteBox = true;
  bool AllowAlias = false;
  std::string BbsCityState;
  std::string BbsIdCode;
  bool UseCircuitNet = false;
  std::uint8_t ShowLastCount = 3;
  std::string LocalRipViewer;
  std::int16_t SysopSecurity = 999;
  std::uint8_t ColorMain = 5;
  std::uint8_t ColorHigh = 11;
  std::uint8_t ColorProb = 12;
  std::uint8_t ColorSpec = 14;  // the special colour: titles, prompts, search hits
  std::uint8_t ColorText = 13;
  std::uint8_t ColorBack1 = 1;
  std::uint8_t ColorBack2 = 4;
  std::uint8_t ColorBack3 = 5;
  std::uint8_t ColorFore1 = 15;
  std::uint8_t ColorFore2 = 14;
  std::array<DoorEntry, 15> DoorTable;  // A to O
  int DoorCount = 0;
  // The caller's line behind COM1 to COM4: "stdio", "fd:<n>" (":raw" for
  // no telnet), or a serial device path.
  std::array<std::string, 4> ComPortLines = {"stdio", "stdio", "stdio", "stdio"};
  // The installation's code in every message's identification line (its
  // first seven characters).
  std::string SiteCode = "LOCAL";
  // The caller's character set: "CP437" (bytes as they are), "UTF-8", or
  // "AUTO" (asked of the caller's terminal at the start).
  std::string CallerCharset = "CP437";
  // The sysop's own name (default.name): no caller may take it as an alias.
  std::string SysopName;
  // Offline mail: the board's id in packet names (qwk.bbsid; from
  // site.code when unset), its name, the directory a local session's
  // packets go to and come from, the sysop's screens put into packets, and
  // the limits of a download (messages) and an upload (kilobytes expanded).
  std::string QwkBbsId;
  std::string QwkBbsName;
  std::string QwkDirectory;
  std::string QwkWelcome, QwkNews, QwkGoodbye;
  std::uint32_t QwkConferenceLimit = 500;
  std::uint32_t QwkTotalLimit = 2500;
  std::uint32_t QwkUploadLimitK = 4096;
  // The board's search index (search.index): a file's path; empty for
  // ZOTSRCH.FTS in the common directory; OFF for none (every search reads
  // the message base).
  std::string SearchIndex;
  // The editor's spelling dictionary (spell.dictionary): the path of a
  // Hunspell dictionary without ".aff"/".dic", as the sysop wrote it (a
  // Linux path keeps its case); empty for the system's English one; OFF for
  // none.
  std::string SpellDictionary;

  bool operator==(const SettingsRecord&) const = default;
};

// The board's id in offline mail packets: qwk.bbsid, else the letters and
// digits of site.code, at most 8, in capitals ("VOREK" when none is left).
std::string QwkBbsId();

extern SettingsRecord Settings;

// The palette for a caller who declines full colour.
void UseMonochromePalette();

}  // namespace config
