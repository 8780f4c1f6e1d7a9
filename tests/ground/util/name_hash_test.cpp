/*
 * Checks that the CRC of a name, and the seven-character text made from it, come out as the stated
 * values.
 */
#include "util/name_hash.h"

#include <gtest/gtest.h>

namespace {

using namespace util;

TEST(NameCrc, IsTheComplementOfTheUsualCrc32) {
  EXPECT_EQ(NameCrc(""), 0xFFFFFFFFu);
  // Letter case matters: "abc" and "Abc" give different values.
  EXPECT_EQ(NameCrc("abc"), 0xCADBBE3Du);
  // The usual CRC-32 of "123456789" is 0xCBF43926.
  EXPECT_EQ(NameCrc("123456789"), ~0xCBF43926u);
  EXPECT_NE(NameCrc("abc"), NameCrc("Abc"));
}

TEST(HashText, SevenBase36Characters) {
  EXPECT_EQ(HashText(0), "0000000");
  // These expectations fit a first character taken from the top bit and six base-36 digits from
  // the low 31 bits: 0x7FFFFFFF gives "ZIK0ZJ" behind a 0, and 0x80000000 gives "1" then zeros.
  EXPECT_EQ(HashText(0x7FFFFFFFu), "0ZIK0ZJ");
  EXPECT_EQ(HashText(0x80000000u), "1000000");
  EXPECT_EQ(HashText(35), "000000Z");
  EXPECT_EQ(HashText(36), "0000010");
  // NameCrc("") is 0xFFFFFFFF, top bit set plus 0x7FFFFFFF, which fits "1ZIK0ZJ".
  EXPECT_EQ(NameHash(""), "1ZIK0ZJ");
  EXPECT_EQ(NameHash("abc"), "1KRQM9P");
  for (const char* name : {"Sysop", "John Smith", "x", "A very long name of thirty ch"}) {
    std::string hash = NameHash(name);
    EXPECT_EQ(hash.size(), 7u);
    EXPECT_TRUE(hash[0] == '0' || hash[0] == '1');
  }
}

}  // namespace
