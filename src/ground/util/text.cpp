// Texts and numbers.
#include "util/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace util {

namespace {
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
int ClampCount(int count) { return count < 0 ? 0 : count > 255 ? 255 : count; }
}  // namespace

// Any text over 255 bytes is cut to exactly 255; shorter ones come back unchanged.
std::string Cut255(std::string text) {
  if (text.size() > MaxTextLength) text.resize(MaxTextLength);
  return text;
}

std::string IntText(std::int32_t value) { return std::to_string(value); }

std::string FormatThousands(std::int32_t value) {
  // The sign is removed from the decimal text instead of negating the value, so -2147483648 gives
  // -2,147,483,648 without overflow.
  std::string digits = std::to_string(value);
  std::string sign;
  if (!digits.empty() && digits.front() == '-') {
    sign = "-";
    digits.erase(0, 1);
  }
  std::string grouped;
  // The first group takes the leftover digits: 1234567 has 7 digits and 7 % 3 = 1, so "1" leads
  // and ",234" and ",567" follow; a digit count divisible by three leads with a full group.
  std::size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  grouped = digits.substr(0, lead);
  for (std::size_t i = lead; i < digits.size(); i += 3) {
    grouped += ',';
    grouped.append(digits, i, 3);
  }
  return sign + grouped;
}

std::string HexText(std::uint32_t value) {
  static const char Digits[] = "0123456789ABCDEF";
  std::string text;
  do {
    text.insert(text.begin(), Digits[value & 15]);
    value >>= 4;
  } while (value != 0);
  return text;
}

// Halves round away from zero (2.5 gives 3), not to even as printf does.
std::string RealText(double value, int decimals) {
  decimals = ClampCount(decimals);
  double scale = 1.0;
  // Past 22 decimals the scale stays 10^22; snprintf still prints every requested decimal.
  for (int i = 0; i < decimals && i < 22; ++i) scale *= 10.0;
  double scaled = value * scale;
  // Rounding happens here on the scaled value, and only while it is finite and below 9e15 in size;
  // larger values reach snprintf unrounded. With 0 decimals, 2.5 gives round(2.5) = 3 and -2.5
  // gives -3.
  if (std::isfinite(scaled) && std::fabs(scaled) < 9e15) value = std::round(scaled) / scale;
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return Cut255(buffer);
}

std::string TwoDigits(std::string_view text) {
  // Only a one-character text is padded: "7" gives "07". Empty and longer texts come back
  // unchanged.
  if (text.size() == 1) {
    std::string padded(1, '0');
    padded.append(text);
    return padded;
  }
  return std::string(text);
}

std::string PadRight(std::string_view text, int width) {
  std::size_t w = static_cast<std::size_t>(ClampCount(width));
  // A longer text is cut to the width and a shorter one is filled with blanks: ("ab", 4) gives "ab
  // ". A negative width gives an empty text.
  std::string result(text.substr(0, std::min(text.size(), w)));
  result.resize(w, ' ');
  return result;
}

std::string RepeatText(std::string_view text, int count) {
  std::string result;
  // The loop also stops once 255 characters are reached, so a huge count never builds a huge
  // string before the cut.
  for (int i = 0; i < ClampCount(count) && result.size() < MaxTextLength; ++i) result += text;
  return Cut255(std::move(result));
}

std::string Spaces(int count) { return std::string(static_cast<std::size_t>(ClampCount(count)), ' '); }

std::string Backspaces(int count) {
  return std::string(static_cast<std::size_t>(ClampCount(count)), '\x08');
}

std::string UpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = Upper(c);
  return result;
}

std::string LowerCase(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = Lower(c);
  return result;
}

std::string CapitalsOf(std::string_view text) {
  std::string result;
  for (char c : text)
    if (c >= 'A' && c <= 'Z') result += c;
  return result;
}

void ProperName(std::string& name) {
  // Bytes past the 30th are never looked at, so a word that crosses that point is cut there.
  std::size_t limit = std::min<std::size_t>(name.size(), 30);
  std::string output;
  std::size_t p = 0;
  int words = 0;
  // Each pass skips a run of blanks, then copies one word with its first byte upper-cased and the
  // rest lower-cased. A blank is put only between words, so "  jOHN   smith " gives "John Smith".
  while (p < limit) {
    while (p < limit && name[p] == ' ') ++p;
    if (p >= limit) break;
    if (words > 0) output += ' ';
    output += Upper(name[p]);
    ++p;
    ++words;
    while (p < limit && name[p] != ' ') output += Lower(name[p++]);
  }
  name = std::move(output);
}

void AddBackslash(std::string& path) {
  if (!path.empty() && path.back() != '\\' && path.size() < MaxTextLength) path += '\\';
}

void StripComment(std::string& line) {
  std::size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\x08')) ++start;
  line.erase(0, start);
  if (line.empty()) return;
  std::size_t semicolon = line.find(';');
  // Without ";" only the leading blanks go and trailing ones stay; "  x = 1 ; note" gives "x = 1".
  if (semicolon == std::string::npos) return;
  line.resize(semicolon);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\x08')) line.pop_back();
}

std::string ParenthesizedPart(std::string_view text, std::string& rest) {
  std::size_t a = text.find('(');
  std::size_t b = text.find(')');
  // Only the first "(" and the first ")" count: in ") (a)" the first ")" stands before the "(", so
  // no pair is found.
  if (a == std::string_view::npos || b == std::string_view::npos || a >= b) {
    rest = std::string(text);
    return {};
  }
  rest = std::string(text.substr(b + 1, 80));
  return std::string(text.substr(a + 1, b - a - 1));
}

bool ParseWholeNumber(std::string_view text, std::int32_t& value, bool skipLeadingBlanks) {
  std::size_t p = 0;
  if (skipLeadingBlanks)
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  if (p >= text.size()) return false;
  std::uint64_t magnitude = 0;
  if (text[p] == '$') {
    ++p;
    // After "$", more than eight hex digits are accepted only when the extra ones are leading
    // zeros, which are skipped. A "$" with nothing after it fails.
    if (p >= text.size() || text.size() - p > 8) {
      // More than eight hexadecimal digits cannot fit, unless they are leading zeros.
      while (p < text.size() && text.size() - p > 8 && text[p] == '0') ++p;
      if (p >= text.size() || text.size() - p > 8) return false;
    }
    for (; p < text.size(); ++p) {
      char c = text[p];
      int digit = (c >= '0' && c <= '9')   ? c - '0'
                  : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                  : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                           : -1;
      if (digit < 0) return false;
      magnitude = magnitude * 16 + static_cast<std::uint64_t>(digit);
    }
    auto bits = static_cast<std::uint32_t>(magnitude);
    // A sign negates the 32-bit pattern modulo 2^32: "-$1" gives -1, and "$FFFFFFFF" also gives
    // -1.
    if (negative) bits = 0u - bits;
    value = static_cast<std::int32_t>(bits);
    return true;
  }
  for (; p < text.size(); ++p) {
    char c = text[p];
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    // Stopping once the value passes 2147483648 keeps long digit runs from overflowing. That bound
    // itself is let through because "-2147483648" is valid.
    if (magnitude > 2147483648ull) return false;
  }
  if (!negative && magnitude > 2147483647ull) return false;
  value = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                   : static_cast<std::int32_t>(magnitude);
  return true;
}

}  // namespace util
