// vorek-mkdemo DIR: lays out a small demo BBS under DIR for trying VOREK:
// the host's drop file for a local sysop on node 1.
#include <cstdio>
#include <string>

#include "host/drop_file.h"
#include "platform/dos_files.h"
#include "util/dates.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vorek-mkdemo DIR\n");
    return 2;
  }
  std::string root = argv[1];
  if (!root.empty() && root.back() != '/') root += '/';

  host::DropInfo drop;
  drop.UserNumber = 0;
  drop.UserName = "SYSOP";
  drop.Field3 = "";
  drop.FirstName = "SYSOP";
  drop.BaudRate = 0;  // at the console
  drop.ComPort = 1;
  drop.MinutesLeft = 60;
  drop.BbsPath = root;
  drop.AnsiFlag = "TRUE";
  drop.SecurityLevel = 999;
  drop.SessionStart = util::SecondsSinceMidnight();
  drop.SecondsAllowed = 3600;
  drop.CallerRateFlag = "TRUE";
  drop.LockedRate = 38400;
  drop.ErrorCorrection = "TRUE";
  drop.LastConference = 1;
  drop.NodeNumber = 1;
  drop.City = "Demo City";
  if (int error = host::WriteDropFile(root + "SFDOORS.DAT", drop); error != 0) {
    std::fprintf(stderr, "vorek-mkdemo: cannot write %sSFDOORS.DAT (DOS error %d)\n", root.c_str(), error);
    return 1;
  }
  return 0;
}
