// Texts and numbers.
//
// A text is a byte string of code page 437 of at most 255 characters; every
// operation that builds a longer result cuts it at 255. Only the ASCII
// letters are ever case-mapped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace util {

inline constexpr std::size_t MaxTextLength = 255;

// The text cut to 255 characters.
std::string Cut255(std::string text);

std::string IntText(std::int32_t value);
// Decimal with comma groups of three: 1234567 gives 1,234,567; the digits
// of a negative value are grouped after the sign (-1234 gives -1,234).
std::string FormatThousands(std::int32_t value);
// Upper-case hexadecimal of the value as unsigned, no leading zeros.
std::string HexText(std::uint32_t value);
// Fixed-point text with exactly `decimals` decimals, no minimum width.
std::string RealText(double value, int decimals);
// "0" put in front of a one-character text.
std::string TwoDigits(std::string_view text);
std::string PadRight(std::string_view text, int width);
std::string RepeatText(std::string_view text, int count);
std::string Spaces(int count);
std::string Backspaces(int count);
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
// The capitals A-Z of the text in their order ("John Smith" gives "JS").
std::string CapitalsOf(std::string_view text);
// Normalise a name: words capitalised, single blanks, at most 30 characters
// of the input looked at.
void ProperName(std::string& name);
// Append "\" to a non-empty path that does not end in one.
void AddBackslash(std::string& path);
// Drop leading blanks and backspaces, and a ";" comment with the blanks and
// backspaces before it.
void StripComment(std::string& line);
// The text between the first "(" and the first ")" after it; `rest` gets at
// most 80 characters after the ")". Without such a pair, inner is empty and
// rest is the whole text.
std::string ParenthesizedPart(std::string_view text, std::string& rest);

// A whole number as the host's programs write them: an optional sign, then
// decimal digits or "$" and hexadecimal digits, filling the text exactly.
// Leading blanks are allowed when `skipLeadingBlanks` is set. Decimal values
// must fit 32 signed bits; hexadecimal ones take 32 bits as they come.
bool ParseWholeNumber(std::string_view text, std::int32_t& value, bool skipLeadingBlanks = true);

}  // namespace util
