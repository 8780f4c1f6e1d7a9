// Packed date-time values and date texts.
#include "util/dates.h"

#include "platform/dos_files.h"
#include "util/text.h"

namespace util {

namespace {
std::string Two(int n) { return TwoDigits(IntText(n)); }
}  // namespace

PackedDateTime PackDateTime(const DateParts& p) {
  // The year less 1980 fits in seven bits, which covers 1980 to 2107; an earlier year wraps
  // through the mask instead of failing, so 1979 packs as 127 and reads back as 2107.
  std::uint32_t date = (static_cast<std::uint32_t>(p.Year - 1980) & 0x7F) << 9 |
                       (static_cast<std::uint32_t>(p.Month) & 15) << 5 |
                       (static_cast<std::uint32_t>(p.Day) & 31);
  // Seconds are halved, so 59 packs as 29 and unpacks as 58.
  std::uint32_t time = (static_cast<std::uint32_t>(p.Hour) & 31) << 11 |
                       (static_cast<std::uint32_t>(p.Minute) & 63) << 5 |
                       (static_cast<std::uint32_t>(p.Second / 2) & 31);
  return date << 16 | time;
}

DateParts UnpackDateTime(PackedDateTime value) {
  DateParts p;
  // The year holds the top seven bits, so the shift alone isolates it.
  p.Year = static_cast<int>(value >> 25) + 1980;
  p.Month = static_cast<int>(value >> 21 & 15);
  p.Day = static_cast<int>(value >> 16 & 31);
  p.Hour = static_cast<int>(value >> 11 & 31);
  p.Minute = static_cast<int>(value >> 5 & 63);
  p.Second = static_cast<int>(value & 31) * 2;
  return p;
}

PackedDateTime PackedNow() {
  platform::LocalDateTime now = platform::Now();
  return PackDateTime({now.Year, now.Month, now.Day, now.Hour, now.Minute, now.Second});
}

void UnpackDate(PackedDateTime value, int& year, int& month, int& day) {
  DateParts p = UnpackDateTime(value);
  year = p.Year;
  month = p.Month;
  day = p.Day;
}

PackedDateTime PackDate(int year, int month, int day) {
  // Uses the same layout as PackDateTime, with year and month shifted together: 2024, 3, 15 gives
  // (44<<4|3)<<5|15 = 0x586F, returned as 0x586F0000.
  std::uint32_t date = ((static_cast<std::uint32_t>(year - 1980) << 4 | (static_cast<std::uint32_t>(month) & 15)) << 5) |
                       (static_cast<std::uint32_t>(day) & 31);
  return date << 16;
}

std::string DateTimeText(PackedDateTime value) {
  // Zero is tested before unpacking, which would otherwise show 00/00/80 (00:00:00).
  if (value == 0) return "Never!";
  DateParts p = UnpackDateTime(value);
  return Two(p.Month) + "/" + Two(p.Day) + "/" + Two(p.Year % 100) + " (" + Two(p.Hour) + ":" +
         Two(p.Minute) + ":" + Two(p.Second) + ")";
}

std::string DateText(PackedDateTime value) {
  if (value == 0) return "Never!";
  DateParts p = UnpackDateTime(value);
  return Two(p.Month) + "/" + Two(p.Day) + "/" + IntText(p.Year);
}

std::string NowText() {
  platform::LocalDateTime now = platform::Now();
  // Read from the clock rather than from a packed value, so odd seconds show as they are.
  return Two(now.Month) + "-" + Two(now.Day) + "-" + Two(now.Year % 100) + " " + Two(now.Hour) + ":" +
         Two(now.Minute) + ":" + Two(now.Second);
}

std::int32_t SecondsSinceMidnight() {
  platform::LocalDateTime now = platform::Now();
  // For 23:59:59 this gives 86399.
  return now.Hour * 3600 + now.Minute * 60 + now.Second;
}

bool FileExists(const std::string& path) { return platform::PathExists(path); }

}  // namespace util
