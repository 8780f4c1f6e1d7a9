// The fuzz targets' seed corpus and every regression input a fuzzer found
// (fuzz/corpus/<target>, fuzz/regressions/<target>), replayed through the
// same functions in every test run, under the sanitizers: a fault once
// found stays mended without clang or libFuzzer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../../fuzz/fuzz_targets.h"

namespace {

namespace fs = std::filesystem;

TEST(FuzzReplay, CorpusAndRegressionsOfEveryTarget) {
  const fs::path root = fs::path(SOURCE_DIR) / "fuzz";
  for (const fuzzing::FuzzTarget& target : fuzzing::FuzzTargets()) {
    int inputs = 0;
    for (const char* kind : {"corpus", "regressions"}) {
      fs::path dir = root / kind / target.Name;
      if (!fs::is_directory(dir)) continue;
      for (const auto& entry : fs::directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().string());
        target.Run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        ++inputs;
      }
    }
    EXPECT_GT(inputs, 0) << "no seed for " << target.Name;
  }
}

}  // namespace
