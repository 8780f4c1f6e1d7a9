// The node file, the configuration file, NET.ID and the directory tests.
#include "config/configuration.h"

#include <algorithm>
#include <cctype>

#include <array>
#include <functional>
#include <string_view>

#include "config/settings.h"
#include "host/drop_file.h"
#include "msgbase/message_base.h"
#include "platform/dos_files.h"
#include "platform/process.h"
#include "util/program_end.h"
#include "util/text.h"

namespace config {

// Filled by LoadNetNames with the last line of NET.ID first.
std::vector<NetName> NetNames;
// Set once a node record has been read; nothing here sets it back to false.
bool NodeFileRead = false;
// One entry per bad line of the last file loaded; LoadConfiguration clears it before it searches.
std::vector<std::string> ConfigurationProblems;

namespace {

constexpr std::size_t PathLimit = 80;

std::string CutTo(std::string text, std::size_t limit) {
  if (text.size() > limit) text.resize(limit);
  return text;
}

// A directory as the host and the sysop give it: cut to 80 characters and
// without one trailing "\".
std::string DirectoryValue(std::string path) {
  // The cut comes before the strip, and only one backslash is removed: "C:\SF\MSG\" becomes
  // "C:\SF\MSG".
  path = CutTo(std::move(path), PathLimit);
  if (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

// Upper is used for paths, flags and numbers; Value keeps the typed case for names and texts.
struct ConfigValue {
  std::string Value;  // as typed
  std::string Upper;
  bool NumberValid = false;
  std::int32_t Number = 0;
  // When true, the default.* keys leave host::Drop as the drop file set it.
  bool DropFileGiven = false;
};

struct KeyRule {
  std::string_view Key;
  void (*Apply)(const ConfigValue&);
  // A line for such a key is dropped when its value holds a NUL.
  bool Path = false;  // the value names a file, a directory or a device
};

// Unlike DirectoryValue this upper-cases, removes the backslash first and then cuts: "c:\sf\work\"
// becomes "C:\SF\WORK".
std::string PathRule(const ConfigValue& v) {
  std::string path = v.Upper;
  if (!path.empty() && path.back() == '\\') path.pop_back();
  return CutTo(path, PathLimit);
}

// Any value other than TRUE, in any case, counts as false.
bool FlagRule(const ConfigValue& v) { return v.Upper == "TRUE"; }

// Keeps exactly what ReadNodeFile needs, a path ending in "\", since it appends "SFNODE" directly;
// an empty value gives "\".
void SetBbsPath(const ConfigValue& v) {
  host::Drop.BbsPath = v.Upper;
  if (host::Drop.BbsPath.empty() || host::Drop.BbsPath.back() != '\\') host::Drop.BbsPath += '\\';
}

template <std::uint8_t SettingsRecord::*Color>
void SetColor(const ConfigValue& v) {
  // Only the low byte is kept: 271 gives 15.
  if (v.NumberValid) Settings.*Color = static_cast<std::uint8_t>(v.Number & 0xFF);
}

SettingsRecord& S() { return Settings; }

// A board id names the packet files: 1 to 8 letters and digits, or
// nothing (unset: made of site.code).
std::string BbsIdProblem(const ConfigValue& v) {
  // An empty value passes, since it is no longer than 8 and all_of holds on an empty range.
  bool plain = v.Upper.size() <= 8 &&
               std::all_of(v.Upper.begin(), v.Upper.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
  return plain ? std::string() : "1 to 8 letters and digits, or nothing";
}

// A caller's line: stdio, fd:<n> or fd:<n>:raw, or a device's path.
std::string LineProblem(const ConfigValue& v) {
  std::string_view value = v.Value;
  // Only values starting with "fd:" or "FD:" are checked; anything else is taken as stdio or a
  // device.
  if (value.size() < 3 || (value.substr(0, 3) != "fd:" && value.substr(0, 3) != "FD:")) return {};
  std::string_view number = value.substr(3);
  // ":raw" is removed only with something before it: "fd:3:raw" leaves "3".
  if (number.size() > 4 && (number.substr(number.size() - 4) == ":raw" || number.substr(number.size() - 4) == ":RAW"))
    number.remove_suffix(4);
  // One to nine digits, so the number always fits in 32 bits.
  bool digits = !number.empty() && number.size() <= 9 &&
                std::all_of(number.begin(), number.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
  return digits ? std::string() : "stdio, fd:<n>, fd:<n>:raw or a device";
}

// The keys, matched in this order; a later line of the file wins.
const std::array<KeyRule, 46> KeyTable = {{
    {"message.location", [](const ConfigValue& v) { S().MessageDirectory = PathRule(v); }, true},
    {"ignore.fossil", [](const ConfigValue& v) { if (v.Upper == "TRUE") S().UseFossil = false; }},
    {"scan.queue.only", [](const ConfigValue& v) { S().ScanQueueOnly = FlagRule(v); }},
    {"allow.quotebox", [](const ConfigValue& v) { S().AllowQuoteBox = FlagRule(v); }},
    {"allow.alias", [](const ConfigValue& v) { S().AllowAlias = FlagRule(v); }},
    {"common.directory", [](const ConfigValue& v) { S().CommonDirectory = PathRule(v); }, true},
    {"work.directory", [](const ConfigValue& v) { S().WorkDirectory = PathRule(v); }, true},
    {"bbs.citystate", [](const ConfigValue& v) { S().BbsCityState = CutTo(v.Value, 50); }},
    {"dravik.code", [](const ConfigValue& v) { S().BbsIdCode = CutTo(v.Value, 50); }},
    {"use.circuitnet", [](const ConfigValue& v) { S().UseCircuitNet = FlagRule(v); }},
    {"showlast.msg", [](const ConfigValue& v) { if (v.NumberValid) S().ShowLastCount = static_cast<std::uint8_t>(v.Number & 0xFF); }},
    {"default.usernumber", [](const ConfigValue& v) {
       // Only without a drop file, and only the low 16 bits.
       if (!v.DropFileGiven && v.NumberValid) host::Drop.UserNumber = static_cast<std::uint16_t>(v.Number & 0xFFFF);
     }},
    {"overide.bbspath", SetBbsPath, true},
    {"default.bbspath", [](const ConfigValue& v) { if (!v.DropFileGiven) SetBbsPath(v); }, true},
    {"default.name", [](const ConfigValue& v) {
       // The sysop's name is always taken; the caller fields change only without a drop file.
       // "JOHN SMITH" gives a first name of "JOHN".
       S().SysopName = v.Value;
       if (v.DropFileGiven) return;
       host::Drop.UserName = v.Upper;
       host::Drop.FirstName = v.Upper.substr(0, v.Upper.find(' '));
       host::Drop.City = "Local";
     }},
    {"local.ripview", [](const ConfigValue& v) { S().LocalRipViewer = CutTo(v.Upper, PathLimit); }, true},
    {"default.security", [](const ConfigValue& v) {
       if (!v.DropFileGiven && v.NumberValid) host::Drop.SecurityLevel = static_cast<std::uint16_t>(v.Number & 0xFFFF);
     }},
    {"sysop.security", [](const ConfigValue& v) {
       // The low 16 bits are read as signed: 65535 gives -1.
       if (v.NumberValid) S().SysopSecurity = static_cast<std::int16_t>(static_cast<std::uint16_t>(v.Number & 0xFFFF));
     }},
    {"color.main", [](const ConfigValue& v) {
       // color.main also sets ColorBack3; a later color.back3 line can change it again.
       if (v.NumberValid) S().ColorMain = S().ColorBack3 = static_cast<std::uint8_t>(v.Number & 0xFF);
     }},
    // color.spec: the special colour of titles, prompts and search hits, as
    // sysops' files have it; color.special is a second spelling.
    {"color.text", SetColor<&SettingsRecord::ColorText>},
    {"color.prob", SetColor<&SettingsRecord::ColorProb>},
    {"color.spec", SetColor<&SettingsRecord::ColorSpec>},
    {"color.special", SetColor<&SettingsRecord::ColorSpec>},
    {"color.high", SetColor<&SettingsRecord::ColorHigh>},
    {"color.fore1", SetColor<&SettingsRecord::ColorFore1>},
    {"color.fore2", SetColor<&SettingsRecord::ColorFore2>},
    {"color.back1", SetColor<&SettingsRecord::ColorBack1>},
    {"color.back2", SetColor<&SettingsRecord::ColorBack2>},
    {"color.back3", SetColor<&SettingsRecord::ColorBack3>},
    {"comport.1", [](const ConfigValue& v) { S().ComPortLines[0] = v.Value; }, true},
    {"comport.2", [](const ConfigValue& v) { S().ComPortLines[1] = v.Value; }, true},
    {"comport.3", [](const ConfigValue& v) { S().ComPortLines[2] = v.Value; }, true},
    {"comport.4", [](const ConfigValue& v) { S().ComPortLines[3] = v.Value; }, true},
    {"site.code", [](const ConfigValue& v) { if (!v.Value.empty()) S().SiteCode = CutTo(v.Value, 7); }},
    {"caller.charset", [](const ConfigValue& v) {
       if (v.Upper == "CP437" || v.Upper == "UTF-8" || v.Upper == "UTF8" || v.Upper == "AUTO")
         S().CallerCharset = v.Upper == "UTF8" ? "UTF-8" : v.Upper;
     }},
    {"qwk.bbsid", [](const ConfigValue& v) { if (BbsIdProblem(v).empty()) S().QwkBbsId = v.Upper; }},  // "": unset
    {"qwk.bbsname", [](const ConfigValue& v) { S().QwkBbsName = CutTo(v.Value, 60); }},
    {"qwk.directory", [](const ConfigValue& v) { S().QwkDirectory = PathRule(v); }, true},
    {"qwk.welcome", [](const ConfigValue& v) { S().QwkWelcome = PathRule(v); }, true},
    {"qwk.news", [](const ConfigValue& v) { S().QwkNews = PathRule(v); }, true},
    {"qwk.goodbye", [](const ConfigValue& v) { S().QwkGoodbye = PathRule(v); }, true},
    {"qwk.limit.conference", [](const ConfigValue& v) { if (v.NumberValid && v.Number > 0) S().QwkConferenceLimit = static_cast<std::uint32_t>(v.Number); }},
    {"qwk.limit.total", [](const ConfigValue& v) { if (v.NumberValid && v.Number > 0) S().QwkTotalLimit = static_cast<std::uint32_t>(v.Number); }},
    {"qwk.upload.limit", [](const ConfigValue& v) { if (v.NumberValid && v.Number > 0) S().QwkUploadLimitK = static_cast<std::uint32_t>(v.Number); }},
    {"search.index", [](const ConfigValue& v) {
       S().SearchIndex = v.Upper == "OFF" || v.Upper == "NONE" ? std::string("OFF") : PathRule(v);
     }, true},
    {"spell.dictionary", [](const ConfigValue& v) {
       S().SpellDictionary = v.Upper == "OFF" || v.Upper == "NONE" ? std::string("OFF") : CutTo(v.Value, PathLimit);
     }, true},
}};

// What a key's value must look like; a value that does not is ignored as
// the program always did, and named to the sysop.
enum class ValueKind { Any, Flag, Number, ShowLast, Foreground, Background, Charset, BbsId, Line };

// Keys not listed here are of kind Any, and their values are not checked.
constexpr std::pair<std::string_view, ValueKind> ValueKinds[] = {
    {"ignore.fossil", ValueKind::Flag},      {"scan.queue.only", ValueKind::Flag},
    {"allow.quotebox", ValueKind::Flag},     {"allow.alias", ValueKind::Flag},
    {"use.circuitnet", ValueKind::Flag},     {"showlast.msg", ValueKind::ShowLast},
    {"default.usernumber", ValueKind::Number}, {"default.security", ValueKind::Number},
    {"sysop.security", ValueKind::Number},   {"color.main", ValueKind::Foreground},
    {"color.text", ValueKind::Foreground},   {"color.prob", ValueKind::Foreground},
    {"color.spec", ValueKind::Foreground},   {"color.special", ValueKind::Foreground},
    {"color.high", ValueKind::Foreground},
    {"color.fore1", ValueKind::Foreground},  {"color.fore2", ValueKind::Foreground},
    {"color.back1", ValueKind::Background},  {"color.back2", ValueKind::Background},
    {"color.back3", ValueKind::Background},  {"caller.charset", ValueKind::Charset},
    {"qwk.bbsid", ValueKind::BbsId},         {"qwk.limit.conference", ValueKind::Number},
    {"qwk.limit.total", ValueKind::Number},  {"qwk.upload.limit", ValueKind::Number},
    {"comport.1", ValueKind::Line},          {"comport.2", ValueKind::Line},
    {"comport.3", ValueKind::Line},          {"comport.4", ValueKind::Line},
};

// Empty when the value suits the key, else what was expected.
std::string ValueProblem(std::string_view key, const ConfigValue& v) {
  ValueKind kind = ValueKind::Any;
  for (const auto& [name, k] : ValueKinds)
    if (name == key) kind = k;
  switch (kind) {
    case ValueKind::Any:
      return {};
    case ValueKind::Flag:
      return v.Upper == "TRUE" || v.Upper == "FALSE" ? std::string() : "TRUE or FALSE";
    case ValueKind::Number:
      // sysop.security accepts -32768 to 65535, since it is stored signed; the other numbers
      // accept 0 to 65535.
      return v.NumberValid && v.Number >= (key == "sysop.security" ? -32768 : 0) && v.Number <= 65535
                 ? std::string()
                 : "a whole number";
    case ValueKind::ShowLast:
      // The main menu has room for three to seven of the last messages.
      return v.NumberValid && v.Number >= 3 && v.Number <= 7 ? std::string() : "a number from 3 to 7";
    case ValueKind::Line:
      return LineProblem(v);
    case ValueKind::Foreground:
      return v.NumberValid && v.Number >= 0 && v.Number <= 15 ? std::string() : "a colour from 0 to 15";
    case ValueKind::Background:
      // Backgrounds 0 to 7, or the same eight with 128 added for blinking.
      return v.NumberValid && ((v.Number >= 0 && v.Number <= 7) || (v.Number >= 128 && v.Number <= 135))
                 ? std::string()
                 : "a background from 0 to 7, or 128 to 135 blinking";
    case ValueKind::BbsId:
      return BbsIdProblem(v);
    case ValueKind::Charset:
      return v.Upper == "CP437" || v.Upper == "UTF-8" || v.Upper == "UTF8" || v.Upper == "AUTO"
                 ? std::string()
                 : "cp437, utf-8 or auto";
  }
  return {};
}

// "door_a.61" to "door_o.75": entry A to O with the exit code in the key.
bool ApplyDoorKey(const std::string& key, const std::string& value, bool apply = true) {
  // The key must have exactly nine characters, "door_", a letter and "." at fixed places.
  if (key.size() != 9 || key.compare(0, 5, "door_") != 0 || key[6] != '.') return false;
  int entry = key[5] - 'a';
  // The letter must be 'a' to 'o' and the number must match it: "door_c.63" is accepted,
  // "door_c.64" is not.
  if (entry < 0 || entry >= 15 || key.substr(7) != std::to_string(61 + entry)) return false;
  // With apply false the key is only recognised; ConfigurationLineProblem uses it this way.
  if (!apply) return true;
  DoorEntry& door = Settings.DoorTable[static_cast<std::size_t>(entry)];
  door.Name = value;
  door.ExitCode = static_cast<std::uint16_t>(61 + entry);
  // DoorCount grows by one for each door line applied.
  ++Settings.DoorCount;
  return true;
}

}  // namespace

// host::Drop.BbsPath must end in "\" for the name to be right. A result other than one record read
// returns nothing and leaves NodeFileRead as it was.
std::vector<std::string> ReadNodeFile(bool announce) {
  msgbase::SelectNodeFile(host::Drop.BbsPath + "SFNODE");
  if (msgbase::ReadNodeRecord() != 1) return {};
  NodeFileRead = true;
  if (!announce) return {};
  std::vector<std::string> said = {
      " \xFE Default message & common directories loaded from " + host::Drop.BbsPath + "SFNODE.DAT",
      "   (may be overriden by directives in .CFG file)"};
  // The node's directories are trimmed like the sysop's values, and are set before the .CFG file
  // is read, so its lines can override them.
  Settings.MessageDirectory = DirectoryValue(msgbase::MessageBase.CurrentNode.NodeMessagePath);
  Settings.CommonDirectory = DirectoryValue(msgbase::MessageBase.CurrentNode.NodeCommonPath);
  return said;
}

std::vector<std::string> KnownConfigurationKeys() {
  std::vector<std::string> keys;
  for (const KeyRule& rule : KeyTable)
    if (rule.Key != "color.special") keys.emplace_back(rule.Key);  // a second spelling of color.spec
  return keys;
}

namespace {

// A line as key and value, comments stripped; nothing without a "=".
struct ConfigLine {
  // Only the key is lower-cased; the value keeps its case in ConfigValue.
  std::string Key;  // lower case
  ConfigValue Value;
};

std::optional<ConfigLine> SplitConfigurationLine(const std::string& rawLine, std::string* rest = nullptr) {
  std::string line = rawLine;
  // The comment is removed before the search for "=", so an "=" inside a comment does not make a
  // key.
  util::StripComment(line);
  auto equals = line.find('=');
  if (equals == std::string::npos) {
    // Passes back the stripped line, so that a blank line can be told from a bad one.
    if (rest != nullptr) *rest = line;
    return std::nullopt;
  }
  ConfigLine split;
  split.Key = util::LowerCase(line.substr(0, equals));
  ConfigValue& v = split.Value;
  v.Value = line.substr(equals + 1);
  v.Upper = util::UpperCase(v.Value);
  // The number is parsed from the upper-cased text.
  v.NumberValid = util::ParseWholeNumber(v.Upper, v.Number);
  return split;
}

}  // namespace

std::optional<std::string> ConfigurationLineProblem(const std::string& rawLine) {
  std::string rest;
  auto split = SplitConfigurationLine(rawLine, &rest);
  if (!split) {
    // Lines of only blanks, tabs or Ctrl-Z (0x1A) are not problems.
    if (rest.find_first_not_of(" \t\x1a") == std::string::npos) return std::nullopt;
    return "not a key=value line";
  }
  const std::string& key = split->Key;
  const ConfigValue& v = split->Value;
  bool known = ApplyDoorKey(key, v.Value, false);
  // A key is known when it is a door key or appears in KeyTable.
  for (const KeyRule& rule : KeyTable) known = known || rule.Key == key;
  if (!known) return "unknown key " + key;
  std::string expected = ValueProblem(key, v);
  if (!expected.empty()) return "bad value " + v.Value + " for " + key + " (expected " + expected + ")";
  return std::nullopt;
}

// True whenever a key matched, even when its value was then ignored; false for a line without "="
// or with an unknown key.
bool ApplyConfigurationLine(const std::string& rawLine, bool dropFileGiven) {
  auto split = SplitConfigurationLine(rawLine);
  if (!split) return false;
  ConfigValue& v = split->Value;
  v.DropFileGiven = dropFileGiven;
  for (const KeyRule& rule : KeyTable)
    if (rule.Key == split->Key) {
      // A NUL would cut a path short where it is opened: such a line is bad.
      if (rule.Path && v.Value.find('\0') != std::string::npos) return true;
      rule.Apply(v);
      return true;
    }
  return ApplyDoorKey(split->Key, v.Value);
}

// Resets these settings first, so that a file without a key leaves its default and not a value
// from an earlier load.
std::vector<std::string> LoadConfiguration(bool dropFileGiven) {
  std::vector<std::string> said;
  Settings.DoorTable = {};
  Settings.DoorCount = 0;
  Settings.UseCircuitNet = false;
  Settings.AllowAlias = false;
  Settings.ShowLastCount = 3;
  Settings.AllowQuoteBox = true;
  Settings.BbsCityState.clear();
  Settings.LocalRipViewer.clear();
  if (!dropFileGiven) {
    host::Drop.UserName = "Sysop";
    host::Drop.LastConference = 1;
    host::Drop.UserNumber = 0;
  }

  ConfigurationProblems.clear();
  std::string current = platform::CurrentDirectory();
  std::string program = platform::ProgramDirectory();
  std::string node = std::to_string(host::Drop.NodeNumber);
  // Searched in order: current directory, then program directory, then system directory, each with
  // the node's own file first. Node 12 looks for VOREK.C12 before VOREK.CFG.
  std::vector<std::string> candidates = {current + "VOREK.C" + node, current + "VOREK.CFG"};
  if (program != current) {
    candidates.push_back(program + "VOREK.C" + node);
    candidates.push_back(program + "VOREK.CFG");
  }
  // Then the system's configuration directory, where one file can serve
  // every node.
  std::string system = platform::GetEnvironment("VOREK_CONFIG_DIR").value_or("/etc/vorek");
  if (!system.empty() && system.back() != '/') system += '/';
  candidates.push_back(system + "VOREK.C" + node);
  candidates.push_back(system + "VOREK.CFG");
  std::string bytes, found;
  for (const std::string& name : candidates) {
    said.push_back(" \xFE Looking for " + name);
    platform::DosError error = platform::ReadWholeFile(name, bytes);
    if (error == platform::DosOk) {
      found = name;
      break;
    }
    // Any error other than file not found stops the search with nothing found, which is reported
    // as not located.
    if (error != platform::DosFileNotFound) break;
  }
  if (found.empty()) {
    said.push_back(" \xFE Unable to locate config file VOREK.CFG");
    return said;
  }
  std::vector<std::string> lines = platform::SplitTextLines(bytes);
  // Only the name after the last "/" or "\" is used in problem reports.
  std::string fileName = found.substr(found.find_last_of("\\/") + 1);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Every line is applied and then checked on its own; a bad value still reaches its rule, which
    // ignores what it cannot use.
    ApplyConfigurationLine(lines[i], dropFileGiven);
    if (auto problem = ConfigurationLineProblem(lines[i])) {
      // Line numbers start at 1.
      ConfigurationProblems.push_back(fileName + " line " + std::to_string(i + 1) + ": " + *problem);
      said.push_back(" \xFE " + ConfigurationProblems.back());
    }
  }
  said.push_back(" \xFE CONFIG [" + found + "] loaded, " + std::to_string(lines.size()) + " lines.");
  return said;
}

std::optional<std::string> TestDirectory(std::string path, const std::string& label, std::string* said) {
  // No path meant the current drive's directory under DOS; here it is the
  // current directory, never the system's root.
  if (path.empty()) path.push_back('.');
  // Ensures a trailing "\", so an empty path becomes ".\".
  if (path.back() != '\\') path += '\\';
  std::string line = std::string(" \xFE Testing ") + label + " [" + path + "]";
  // The probe file is never truncated and never reached through a link: in a
  // shared directory anybody could have planted one pointing anywhere.
  platform::FileHandle handle;
  platform::DosError error = platform::CreateProbeFile(path + "TEST.FIL", handle);
  // The handle is closed whatever the result, and only a path not found counts as failure; any
  // other result is reported as OK with its code.
  platform::CloseFile(handle);
  if (error == platform::DosPathNotFound) {
    if (said != nullptr) *said = line + "...Not Found!  Check CONFIG!";
    return label + " [" + path + "] not found: " + platform::FailureText(error, platform::ResolvePath(path));
  }
  if (said != nullptr) *said = line + "...OK! [" + std::to_string(error) + "]";
  return std::nullopt;
}

void LoadNetNames() {
  ReleaseNetNames();
  std::vector<std::string> lines;
  // Starts from an empty list; an unreadable NET.ID leaves it empty.
  if (platform::ReadTextFile(Settings.MessageDirectory + "\\NET.ID", lines) != platform::DosOk) return;
  for (const std::string& line : lines) {
    auto comma = line.find(',');
    if (comma == std::string::npos) continue;
    std::int32_t number = 0;
    if (!util::ParseWholeNumber(line.substr(0, comma), number)) continue;
    // Lines without a comma or a leading number are skipped. Each name is inserted at the front,
    // so the last line comes first; "2,DemoNet" gives number 2 and name "DemoNet", with the
    // number's low byte and at most 10 characters of the name kept.
    NetNames.insert(NetNames.begin(), NetName{static_cast<std::uint8_t>(number & 0xFF), line.substr(comma + 1, 10)});
  }
}

void ReleaseNetNames() { NetNames.clear(); }

}  // namespace config
