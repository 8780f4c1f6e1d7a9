/*
 * Checks the packed date-time format, the texts made from it, the present moment read through a
 * clock that tests can replace, and whether a path exists. FixedClock swaps the clock in for one
 * test and restores it when it goes out of scope, so later tests see the default clock again.
 */
#include "util/dates.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "support/temp_dir.h"

namespace {

using namespace util;

// Replaces the clock for its own lifetime. Only one should exist at a time, because the destructor
// puts back the default clock rather than whatever was set before.
struct FixedClock {
  explicit FixedClock(platform::LocalDateTime when) {
    platform::SetClockForTesting([when] { return when; });
  }
  // An empty function hands the clock back to its default.
  ~FixedClock() { platform::SetClockForTesting({}); }
};

// Bits from the top: year minus 1980 (1995 gives 15), month, day, hour, minute, then seconds
// halved (7 gives 3).
TEST(PackedDateTime, BitLayout) {
  // 3 February 1995, 09:05:07 (seconds are kept in two-second steps).
  PackedDateTime value = PackDateTime({1995, 2, 3, 9, 5, 7});
  EXPECT_EQ(value >> 25, 15u);
  EXPECT_EQ(value >> 21 & 15, 2u);
  EXPECT_EQ(value >> 16 & 31, 3u);
  EXPECT_EQ(value >> 11 & 31, 9u);
  EXPECT_EQ(value >> 5 & 63, 5u);
  EXPECT_EQ(value & 31, 3u);
  int y = 0, m = 0, d = 0;
  UnpackDate(value, y, m, d);
  EXPECT_EQ(y, 1995);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(d, 3);
  // The date sits wholly in the upper 16 bits, so a date without a time equals the full value with
  // the low half cleared.
  EXPECT_EQ(PackDate(1995, 2, 3), value & 0xFFFF0000u);
}

TEST(DateTexts, FormsAndNever) {
  PackedDateTime value = PackDateTime({2003, 11, 5, 14, 7, 58});
  EXPECT_EQ(DateTimeText(value), "11/05/03 (14:07:58)");
  EXPECT_EQ(DateText(value), "11/05/2003");
  // A value of zero reads as "Never!" in both forms, not as a date.
  EXPECT_EQ(DateTimeText(0), "Never!");
  EXPECT_EQ(DateText(0), "Never!");
}

TEST(DateTexts, PresentMomentComesFromTheClock) {
  FixedClock clock({1999, 12, 31, 23, 59, 58, 0});
  EXPECT_EQ(NowText(), "12-31-99 23:59:58");
  EXPECT_EQ(NowText().size(), 17u);
  // 23*3600 + 59*60 + 58 = 86398.
  EXPECT_EQ(SecondsSinceMidnight(), 86398);
  EXPECT_EQ(PackedNow(), PackDateTime({1999, 12, 31, 23, 59, 58}));
}

TEST(FileExists, FilesAndDirectories) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir / "a.txt", "x");
  EXPECT_TRUE(FileExists(dir / "a.txt"));
  EXPECT_TRUE(FileExists(dir.Path().string()));
  EXPECT_FALSE(FileExists(dir / "missing"));
}

}  // namespace
