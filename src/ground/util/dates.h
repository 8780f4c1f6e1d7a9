// DOS packed date-time values and the date texts built from them.
//
// A PackedDateTime is 32 bits: seconds/2 in bits 0-4, minutes 5-10, hours
// 11-15, day 16-20, month 21-24, year-1980 25-31. 0 means "never".
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"

namespace util {

using PackedDateTime = std::uint32_t;

struct DateParts {
  int Year = 1980, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

PackedDateTime PackDateTime(const DateParts& parts);
DateParts UnpackDateTime(PackedDateTime value);
PackedDateTime PackedNow();
// Year, month and day of a packed value.
void UnpackDate(PackedDateTime value, int& year, int& month, int& day);
// The date half of a packed value with the time 00:00:00.
PackedDateTime PackDate(int year, int month, int day);
// "MM/DD/YY (hh:mm:ss)", or "Never!" for 0.
std::string DateTimeText(PackedDateTime value);
// "MM/DD/YYYY", or "Never!" for 0.
std::string DateText(PackedDateTime value);
// "MM-DD-YY hh:mm:ss" of the present moment.
std::string NowText();
std::int32_t SecondsSinceMidnight();
// True when the path names an existing file or directory.
bool FileExists(const std::string& path);

}  // namespace util
