// Feature libraries through the dynamic loader.
#include "platform/feature_library.h"

#include <dlfcn.h>

#include <cstdlib>

namespace platform {

bool LoadFeatureLibrary(FeatureLibrary& library, std::string_view feature, const char* override,
                        const std::vector<std::string>& files, std::span<const LibrarySymbol> symbols) {
  // Tried is set before anything is attempted, so a failed load is not retried: every later call
  // returns the first answer, and Failure keeps its text.
  if (library.Tried) return library.Loaded;
  library.Tried = true;
  std::vector<std::string> tries = files;
  // An override that is set and not empty replaces the whole list, so the files in `files` are not
  // tried as a fallback.
  if (const char* named = override != nullptr ? std::getenv(override) : nullptr; named != nullptr && *named != '\0')
    tries = {named};
  std::string said;
  for (const std::string& file : tries) {
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = ::dlerror();
      // Only the first loader error is kept, but a later file that loads and lacks a symbol
      // overwrites it with that reason.
      if (said.empty()) said = why != nullptr ? why : file + ": cannot be loaded";
      continue;
    }
    bool whole = true;
    for (const LibrarySymbol& symbol : symbols) {
      *symbol.Address = ::dlsym(handle, symbol.Name);
      if (*symbol.Address == nullptr) {
        said = file + " lacks " + symbol.Name;
        whole = false;
        break;
      }
    }
    if (whole) {
      library.Loaded = true;
      return true;  // kept loaded for the rest of the process
    }
    ::dlclose(handle);
  }
  // With no file to try, nothing follows the colon.
  library.Failure = std::string(feature) + " is not available: " + said;
  return false;
}

}  // namespace platform
