// The local keyboard: key sequences from the terminal become what the PC's
// keyboard gave, plain bytes and extended keys as a zero byte followed by
// the scan code.
//
// Sequences are looked up in one table; a match is complete, partial (wait
// for more bytes) or none. A lone ESC is an ESC once the escape time has
// passed with nothing after it; ESC followed by a letter is that letter
// with Alt.
#pragma once

#include <string>
#include <string_view>

namespace terminal {

struct KeyDecoder {
  std::string Pending;  // the start of a sequence still waiting for bytes
};

// Decode `input`; the keys go to `out`.
void DecodeKeys(KeyDecoder& decoder, std::string_view input, std::string& out);
// The escape time has passed: what is pending is taken as it stands.
void FlushPendingKeys(KeyDecoder& decoder, std::string& out);

}  // namespace terminal
