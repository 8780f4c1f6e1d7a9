// What the benchmarks share: a caller line that throws output away, a quiet
// in-process session around it, and reading a program's output until a text
// shows.
#pragma once

#include <string>

#include "terminal/terminal.h"

namespace bench {

struct DiscardingLine : terminal::CallerLine {
  void Send(std::uint8_t) override {}
  void SendBlock(std::string_view) override {}  // as the real lines, a run at once
  bool ByteWaiting() override { return false; }
  std::uint8_t ReadByte() override { return 0; }
  bool CarrierDetected() override { return true; }
};

// The terminal reset, no local screen, a whole day left, output to `line`.
void StartQuietSession(terminal::CallerLine& line);

// Read `fd` into `seen` until `text` is in it (raw bytes: the texts waited
// for are written in one piece); false when the descriptor closes or
// `timeoutMs` passes first.
bool ReadUntil(int fd, std::string& seen, const std::string& text, int timeoutMs);

// A process of the benchmark program that only walks a board's reading
// queue: the board at VOREK_BENCH_BOARD, the tree VOREK_BENCH_TREE ("lower"
// or "exact"), VOREK_BENCH_WALKS walks. False when the program was not
// started so; then the benchmarks run.
bool RunBoardWalker();

}  // namespace bench
