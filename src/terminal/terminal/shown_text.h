// Message text on its way to a caller's screen. Text that other callers
// typed (Ctrl-P ESC in the editor, or a packet from elsewhere) may hold
// escape sequences: colour and cursor movement are what ANSI art is made
// of and pass, but a sequence that makes the reader's terminal answer
// (a cursor-position or device-attributes report, which would arrive in
// VOREK's input as keys), that sets a window title or carries a string to
// the terminal, hides text, or resets the terminal is taken out, and so are
// the control bytes that act on a terminal (ENQ, SO, SI). The text stored
// is never changed: only what is shown.
#pragma once

#include <string>
#include <string_view>

namespace terminal {

// One line of message text as it may be shown: allowed sequences whole,
// every other sequence dropped whole, a sequence cut off at the line's end
// dropped.
std::string ShownMessageText(std::string_view line);

// A header field (a name, a subject) as it may be shown: an ESC byte and
// the acting controls become "?", so that no field can start a sequence or
// make the terminal answer, and every width stays. Every place that shows
// a field another program may have written goes through here.
std::string ShownField(std::string_view field);

}  // namespace terminal
