// One libFuzzer program for the target named by VOREK_FUZZ_TARGET.
#include <cstdlib>
#include <string_view>

#include "fuzz_targets.h"

namespace {

fuzzing::FuzzFunction Target() {
  static const fuzzing::FuzzFunction run = [] {
    for (const fuzzing::FuzzTarget& t : fuzzing::FuzzTargets())
      if (t.Name == VOREK_FUZZ_TARGET) return t.Run;
    std::abort();
  }();
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Target()(data, size);
  return 0;
}
