// The fuzz targets: one function per decoder that takes outside bytes. Each
// feeds the bytes through the decoder and checks the limits it promises;
// a broken promise aborts, as a sanitizer's finding does. libFuzzer drives
// them one program each (fuzz_main.cpp); the test suite replays the seed
// corpus and every kept regression input through the same functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace fuzzing {

using FuzzFunction = void (*)(const std::uint8_t* data, std::size_t size);

struct FuzzTarget {
  std::string_view Name;  // also the folder of its corpus and regressions
  FuzzFunction Run;
};

const std::vector<FuzzTarget>& FuzzTargets();

}  // namespace fuzzing
