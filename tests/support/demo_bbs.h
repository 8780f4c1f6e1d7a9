// A complete host tree for a test, laid out by the project's demo
// generator: node and conference files, message bases, users, help files
// and node 1's configuration in <root>/node1. The tree lies in a folder
// "sf" of a temporary directory, so that with VOREK_DRIVE_C set to Drive()
// the host's own path C:\SF\ names it.
#pragma once

#include <string>
#include <vector>

#include "temp_dir.h"

namespace testsupport {

class DemoBbs {
 public:
  DemoBbs();
  const std::string& Root() const { return root_; }   // ends in "/"
  std::string Drive() const { return dir_.Path().string(); }
  std::string Node() const { return root_ + "node1"; }
  std::string DropFile() const { return root_ + "SFDOORS.DAT"; }

 private:
  TempDir dir_;
  std::string root_;
};

}  // namespace testsupport
