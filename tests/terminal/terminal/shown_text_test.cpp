// What of a message's escape sequences reaches a caller's screen.
#include "terminal/shown_text.h"

#include <gtest/gtest.h>

namespace {

using terminal::ShownField;
using terminal::ShownMessageText;

// Colour and cursor sequences and code page 437 bytes pass; sequences that make the terminal
// reply, switch modes or character sets, or reset are removed, strings (OSC, DCS, APC, PM, SOS) go
// up to BEL, ESC-backslash or the end of input, and SGR 8 is removed alone from its parameter
// list.
TEST(ShownMessageText, ColourAndCursorPassEverythingElseGoes) {
  struct Case {
    const char* Name;
    std::string In, Out;
  };
  // A sequence cut off at the end, or a lone ESC, is dropped along with everything after it, as
  // are ENQ, SO and SI.
  for (const Case& c : std::initializer_list<Case>{
           {"plain text", "Hello, world", "Hello, world"},
           {"colour", "\x1b[1;31mred\x1b[0m", "\x1b[1;31mred\x1b[0m"},
           {"reset", "\x1b[mx", "\x1b[mx"},
           {"cursor moves", "\x1b[2J\x1b[10;5H\x1b[3A\x1b[K\x1b[s\x1b[u\x1b" "7\x1b" "8", "\x1b[2J\x1b[10;5H\x1b[3A\x1b[K\x1b[s\x1b[u\x1b" "7\x1b" "8"},
           {"256 colours keep their index", "\x1b[38;5;8mx", "\x1b[38;5;8mx"},
           {"cursor position report", "a\x1b[6nb", "ab"},
           {"device attributes", "a\x1b[cb\x1b[>0cc", "abc"},
           {"window operations", "a\x1b[21tb", "ab"},
           {"private modes", "a\x1b[?1049hb\x1b[?25l", "ab"},
           {"window title, BEL", "a\x1b]0;pwned\x07" "b", "ab"},
           {"window title, ST", "a\x1b]2;pwned\x1b\\b", "ab"},
           {"DCS, APC, PM, SOS", "a\x1bPq#0\x1b\\b\x1b_x\x1b\\c\x1b^y\x1b\\d\x1bXz\x1b\\e", "abcde"},
           {"unterminated string", "a\x1b]0;to the end", "a"},
           {"hidden text", "\x1b[8msecret\x1b[0m", "secret\x1b[0m"},
           {"hidden among colours", "\x1b[1;8;33mx", "\x1b[1;33mx"},
           {"terminal reset", "a\x1b" "cb", "ab"},
           {"identification request", "a\x1bZb", "ab"},
           {"character set switch", "a\x1b(0b", "ab"},
           {"cut off at the end", "a\x1b[1;3", "a"},
           {"lone ESC at the end", "a\x1b", "a"},
           {"answerback request (ENQ)", "a\x05" "b", "ab"},
           {"character set shifts (SO, SI)", "a\x0e" "b\x0f" "c", "abc"},
           {"code page 437 letters", "caf\x82 \xe3 \xb0\xdb", "caf\x82 \xe3 \xb0\xdb"},
       })
    EXPECT_EQ(ShownMessageText(c.In), c.Out) << c.Name;
}

// A field keeps its width: what could act on the terminal becomes "?".
TEST(ShownField, WhatActsOnTheTerminalBecomesAQuestionMark) {
  // ShownField swaps ESC, ENQ, SO and SI one for one with '?', so the length never changes; the
  // bytes after an ESC stay as plain text and BEL is left in place.
  struct Case {
    const char* Name;
    std::string In, Out;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"plain", "Plain Name", "Plain Name"},
           {"cursor report", "Bob\x1b[6n", "Bob?[6n"},
           {"window title", "\x1b]0;pwned\x07", "?]0;pwned\x07"},
           {"answerback", "Ann\x05", "Ann?"},
           {"shifts", "\x0e" "Bob\x0f", "?Bob?"},
           {"code page 437 letters", "Andr\x82 \xe3", "Andr\x82 \xe3"},
       })
    EXPECT_EQ(ShownField(c.In), c.Out) << c.Name;
}

}  // namespace
