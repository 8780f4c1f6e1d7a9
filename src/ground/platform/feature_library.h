// Libraries that serve one feature (ZIP archives for offline mail, SQLite
// for the search index, a spelling dictionary library) are loaded the
// first time that feature runs, never at start-up: a session pays only for
// what it uses, and a library that is not installed is a failure of its
// feature, told as such, never of the session.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A symbol the feature needs, and where its address goes.
struct LibrarySymbol {
  const char* Name;
  void** Address;
};

struct FeatureLibrary {
  bool Tried = false;
  bool Loaded = false;
  std::string Failure;  // why it is not there, in words for the caller and the log
};

// Load the feature's library once: the file the environment variable
// `override` names when it is set, else the first of `files` that loads
// (names as the dynamic loader takes them, "libzip.so.4"), with every
// symbol resolved. Later calls answer from the first. False with
// `library.Failure` set.
bool LoadFeatureLibrary(FeatureLibrary& library, std::string_view feature, const char* override,
                        const std::vector<std::string>& files, std::span<const LibrarySymbol> symbols);

}  // namespace platform
