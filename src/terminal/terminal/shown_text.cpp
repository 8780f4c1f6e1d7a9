// The filter for message text shown to callers: a small state machine over
// the bytes of one line.
#include "terminal/shown_text.h"

#include <vector>

namespace terminal {

namespace {

constexpr char Esc = '\x1b';
constexpr char Bel = '\x07';

// Control bytes that act on the caller's terminal rather than drawing: ENQ
// asks it for its answerback (PuTTY types "PuTTY" back, as keys), SO and SI
// switch a VT100 to another character set for everything after. Code page
// 437's glyphs 0x80-0xFF are letters to its callers and stay.
bool ActingControl(char c) { return c == '\x05' || c == '\x0e' || c == '\x0f'; }

bool IsParameter(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediate(unsigned char c) { return c >= 0x20 && c <= 0x2F; }
bool IsFinal(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

// Cursor movement and erasing, with plain numeric parameters.
bool CursorFinal(char c) {
  switch (c) {
    case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G':
    case 'H': case 'f': case 'J': case 'K': case 's': case 'u':
      return true;
    default:
      return false;
  }
}

bool PlainNumbers(std::string_view parameters) {
  for (char c : parameters)
    if (!(c >= '0' && c <= '9') && c != ';') return false;
  return true;
}

// The parameters of a colour sequence without "conceal" (8); empty when
// nothing is left of a sequence that had parameters.
std::string WithoutConceal(std::string_view parameters, bool& keep) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= parameters.size(); ++i) {
    if (i == parameters.size() || parameters[i] == ';') {
      parts.push_back(parameters.substr(from, i - from));
      from = i + 1;
    }
  }
  std::string out;
  bool any = false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string_view p = parts[i];
    std::size_t take = 1;
    if ((p == "38" || p == "48") && i + 1 < parts.size()) take = parts[i + 1] == "5" ? 3 : parts[i + 1] == "2" ? 5 : 1;
    if (p == "8" || p == "08") continue;  // hidden text
    for (std::size_t k = 0; k < take && i + k < parts.size(); ++k) {
      if (any) out += ';';
      out += parts[i + k];
      any = true;
    }
    i += take - 1;
  }
  keep = any || parameters.empty() || parts.empty();
  return out;
}

}  // namespace

std::string ShownMessageText(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  std::size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c != Esc) {
      if (!ActingControl(c)) out += c;
      ++i;
      continue;
    }
    if (i + 1 >= line.size()) break;  // a lone ESC at the end
    char kind = line[i + 1];
    if (kind == '[') {
      std::size_t j = i + 2;
      while (j < line.size() && IsParameter(static_cast<unsigned char>(line[j]))) ++j;
      std::size_t parametersEnd = j;
      while (j < line.size() && IsIntermediate(static_cast<unsigned char>(line[j]))) ++j;
      if (j >= line.size()) break;  // cut off at the end of the line
      if (!IsFinal(static_cast<unsigned char>(line[j]))) {
        i = j;  // not a sequence after all: the ESC [ and its parameters go
        continue;
      }
      std::string_view parameters = line.substr(i + 2, parametersEnd - (i + 2));
      bool plain = parametersEnd == j && PlainNumbers(parameters);
      char final = line[j];
      if (plain && final == 'm') {
        bool keep = true;
        std::string kept = WithoutConceal(parameters, keep);
        if (keep) out += std::string("\x1b[") + kept + "m";
      } else if (plain && CursorFinal(final)) {
        out.append(line.substr(i, j + 1 - i));
      }
      i = j + 1;
      continue;
    }
    if (kind == ']' || kind == 'P' || kind == '_' || kind == '^' || kind == 'X') {
      // A string for the terminal: everything up to ST (ESC \) or, for
      // OSC, BEL, or the end of the line.
      std::size_t j = i + 2;
      while (j < line.size()) {
        if (line[j] == Bel && kind == ']') {
          ++j;
          break;
        }
        if (line[j] == Esc && j + 1 < line.size() && line[j + 1] == '\\') {
          j += 2;
          break;
        }
        ++j;
      }
      i = j;
      continue;
    }
    if (kind == '7' || kind == '8') {  // save and restore the cursor
      out.append(line.substr(i, 2));
      i += 2;
      continue;
    }
    // Any other escape (a reset, an identification request, a character
    // set switch): dropped with its intermediates and final byte.
    std::size_t j = i + 1;
    while (j < line.size() && IsIntermediate(static_cast<unsigned char>(line[j]))) ++j;
    i = j < line.size() ? j + 1 : j;
  }
  return out;
}

std::string ShownField(std::string_view field) {
  std::string out(field);
  for (char& c : out)
    if (c == Esc || ActingControl(c)) c = '?';
  return out;
}

}  // namespace terminal
