// Letter case in code page 437: "é" and "É", "Ä" and "ä" are one letter
// when names and subjects are compared; the stored line mark 0x01 counts
// as a blank.
#pragma once

#include <string>
#include <string_view>

namespace util {

// The byte as it is compared: capitals of code page 437 as their small
// letters, 0x01 as a blank.
unsigned char FoldCp437(unsigned char c);
std::string FoldCp437(std::string_view text);

}  // namespace util
