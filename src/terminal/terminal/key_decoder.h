// The local keyboard: key sequences from the terminal become what the PC's
// keyboard gave, plain bytes and extended keys as a zero byte followed by
// the scan code.
//
// Sequences are looked up in one table; a match is complete, partial (wait
// for more bytes) or none. A lone ESC is an ESC once the escape time has
// passed with nothing after it; ESC followed by a letter is that letter
// with Alt (on the local keyboard). The caller's keys go through the same
// table, so that the keys of VT220 and xterm terminals (Home as ESC [ 1 ~,
// the arrows as ESC O A in application mode) act as the PC's keys do; a
// complete sequence the table does not know is dropped whole.
#pragma once

#include <string>
#include <string_view>

namespace terminal {

struct KeyDecoder {
  std::string Pending;  // the start of a sequence still waiting for bytes
  // The caller's side: ESC and a letter stay two keys (the editor's rule),
  // and DEL stays DEL (the terminal layer maps it where keys are read).
  bool Remote = false;
};

// Decode `input`; the keys go to `out`.
void DecodeKeys(KeyDecoder& decoder, std::string_view input, std::string& out);
// The escape time has passed: what is pending is taken as it stands.
void FlushPendingKeys(KeyDecoder& decoder, std::string& out);

}  // namespace terminal
