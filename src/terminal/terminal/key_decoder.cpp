// Table-driven key decoding.
#include "terminal/key_decoder.h"

#include <array>
#include <cstdint>

namespace terminal {

namespace {

struct KeySequence {
  std::string_view Sequence;
  std::uint8_t ScanCode;
};

constexpr std::array<KeySequence, 44> Sequences = {{
    {"\x1b[K", 0x4F},    {"\x1b[J", 0x47},  // End and Home as the editor has taken them from callers
    {"\x1b[A", 0x48},    {"\x1b[B", 0x50},    {"\x1b[C", 0x4D},    {"\x1b[D", 0x4B},
    {"\x1bOA", 0x48},    {"\x1bOB", 0x50},    {"\x1bOC", 0x4D},    {"\x1bOD", 0x4B},
    {"\x1b[H", 0x47},    {"\x1bOH", 0x47},    {"\x1b[1~", 0x47},   {"\x1b[7~", 0x47},
    {"\x1b[F", 0x4F},    {"\x1bOF", 0x4F},    {"\x1b[4~", 0x4F},   {"\x1b[8~", 0x4F},
    {"\x1b[5~", 0x49},   {"\x1b[6~", 0x51},   {"\x1b[2~", 0x52},   {"\x1b[3~", 0x53},
    {"\x1b[1;5D", 0x73}, {"\x1b[1;5C", 0x74}, {"\x1b[5D", 0x73},   {"\x1b[5C", 0x74},
    {"\x1bOP", 0x3B},    {"\x1bOQ", 0x3C},    {"\x1bOR", 0x3D},    {"\x1bOS", 0x3E},
    {"\x1b[11~", 0x3B},  {"\x1b[12~", 0x3C},  {"\x1b[13~", 0x3D},  {"\x1b[14~", 0x3E},
    {"\x1b[15~", 0x3F},  {"\x1b[17~", 0x40},  {"\x1b[18~", 0x41},  {"\x1b[19~", 0x42},
    {"\x1b[20~", 0x43},  {"\x1b[21~", 0x44},  {"\x1b[[A", 0x3B},   {"\x1b[[B", 0x3C},
    {"\x1b[[C", 0x3D},   {"\x1b[[D", 0x3E},
}};

// Scan codes of the letter keys, for Alt and a letter.
std::uint8_t LetterScanCode(char letter) {
  static constexpr std::string_view Rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  static constexpr std::uint8_t RowStart[] = {0x10, 0x1E, 0x2C};
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  for (int r = 0; r < 3; ++r) {
    auto at = Rows[r].find(letter);
    if (at != std::string_view::npos) return static_cast<std::uint8_t>(RowStart[r] + at);
  }
  return 0;
}

enum class Match { Complete, Partial, None };

Match Lookup(std::string_view pending, std::uint8_t& scan) {
  bool partial = false;
  for (const KeySequence& k : Sequences) {
    if (k.Sequence == pending) {
      scan = k.ScanCode;
      return Match::Complete;
    }
    if (k.Sequence.size() > pending.size() && k.Sequence.substr(0, pending.size()) == pending) partial = true;
  }
  return partial ? Match::Partial : Match::None;
}

void Extended(std::string& out, std::uint8_t scan) {
  out += '\0';
  out += static_cast<char>(scan);
}

// A plain byte from the keyboard. The Backspace key of most terminals
// sends DEL; the PC's sent BS.
void Plain(const KeyDecoder& d, std::string& out, char byte) { out += byte == 0x7F && !d.Remote ? '\x08' : byte; }

// A control sequence (ESC [ parameters final) that no table entry knows.
bool IsCompleteUnknownCsi(std::string_view pending) {
  if (pending.size() < 3 || pending[1] != '[') return false;
  char last = pending.back();
  return last >= 0x40 && last <= 0x7E && last != '[';
}

// Resolve the pending bytes as far as they go without waiting.
void Resolve(KeyDecoder& d, std::string& out) {
  while (!d.Pending.empty()) {
    if (d.Pending[0] != '\x1b') {
      Plain(d, out, d.Pending[0]);
      d.Pending.erase(0, 1);
      continue;
    }
    if (d.Pending.size() == 1) return;  // wait for the escape time
    std::uint8_t scan = 0;
    switch (Lookup(d.Pending, scan)) {
      case Match::Complete:
        Extended(out, scan);
        d.Pending.clear();
        return;
      case Match::Partial:
        return;
      case Match::None:
        break;
    }
    if (!d.Remote && d.Pending.size() == 2 && LetterScanCode(d.Pending[1]) != 0) {
      Extended(out, LetterScanCode(d.Pending[1]));  // Alt and a letter
      d.Pending.clear();
      return;
    }
    if (IsCompleteUnknownCsi(d.Pending)) {
      d.Pending.clear();  // a key this table does not know: dropped
      return;
    }
    if (d.Pending.size() > 2 && d.Pending[1] == '[' && d.Pending.size() < 16) return;  // parameters still coming
    Plain(d, out, d.Pending[0]);
    d.Pending.erase(0, 1);
  }
}

}  // namespace

void DecodeKeys(KeyDecoder& decoder, std::string_view input, std::string& out) {
  for (char c : input) {
    if (c == '\x1b' && !decoder.Pending.empty()) FlushPendingKeys(decoder, out);
    decoder.Pending += c;
    Resolve(decoder, out);
  }
}

void FlushPendingKeys(KeyDecoder& decoder, std::string& out) {
  if (!decoder.Remote && decoder.Pending.size() == 2 && LetterScanCode(decoder.Pending[1]) != 0) {
    Extended(out, LetterScanCode(decoder.Pending[1]));
    decoder.Pending.clear();
    return;
  }
  for (char c : decoder.Pending) Plain(decoder, out, c);
  decoder.Pending.clear();
}

}  // namespace terminal
