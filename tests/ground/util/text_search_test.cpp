// Letter case in code page 437.
#include "util/text_search.h"

#include <gtest/gtest.h>

namespace {

TEST(TextSearch, Cp437CapitalsFoldAndTheLineMarkIsABlank) {
  EXPECT_EQ(util::FoldCp437("Caf\x90 AU LAIT"), "caf\x82 au lait");  // É to é
  EXPECT_EQ(util::FoldCp437("\x8E\x99\x9A\xA5"), "\x84\x94\x81\xA4");  // Ä Ö Ü Ñ
  EXPECT_EQ(util::FoldCp437("\x85 la"), "\x85 la");                  // à has no capital
  EXPECT_EQ(util::FoldCp437("line\x01next"), "line next");
}

}  // namespace
