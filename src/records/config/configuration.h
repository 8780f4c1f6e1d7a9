// Where the node's settings come from: the host's node file SFNODE.DAT (its
// message and common directories), the configuration file VOREK.C<node> or
// VOREK.CFG (key=value lines with ";" comments), and NET.ID (network names).
// Also the proof, before the session begins, that every directory exists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace config {

struct NetName {
  std::uint8_t Number = 0;
  std::string Name;  // at most 10 characters
};

// NET.ID's lines in reverse order.
extern std::vector<NetName> NetNames;
// The node file's first record was read.
extern bool NodeFileRead;

// Read <BbsPath>SFNODE.DAT; with `announce`, take its message and common
// directories. The result is what the start-up says of it (nothing
// without `announce`).
std::vector<std::string> ReadNodeFile(bool announce);
// Search, read and apply the configuration file. Without a drop file it
// also describes the local caller. The result is what the start-up says
// of it: the files looked for, the file's problems, what was loaded.
std::vector<std::string> LoadConfiguration(bool dropFileGiven);
// What is wrong with one line of the configuration file, when something
// is: "unknown key alow.alias", "bad value 55 for color.main (expected a
// colour from 0 to 15)". Blank and comment lines are fine.
std::optional<std::string> ConfigurationLineProblem(const std::string& line);
// The last configuration read: its problems, "VOREK.CFG line 12: unknown
// key alow.alias", for the local screen and the log.
extern std::vector<std::string> ConfigurationProblems;
// Apply one line of the configuration file; false when it holds no key
// the program knows (a comment, a bad line, an unknown key).
bool ApplyConfigurationLine(const std::string& line, bool dropFileGiven);
// Every key of the file but the doors' ("door_a.61" ... "door_o.75").
std::vector<std::string> KnownConfigurationKeys();
// Prove that a directory exists by creating TEST.FIL in it. `said` is the
// start-up's line of it; a missing one is described for the log in the
// result (the caller ends the program with exit code 3).
std::optional<std::string> TestDirectory(std::string path, const std::string& label, std::string* said = nullptr);
void LoadNetNames();
void ReleaseNetNames();

}  // namespace config
