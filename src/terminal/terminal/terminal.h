// The dual terminal: every character goes to the caller's line (unless the
// session is local) and to the local screen (unless local echo is off);
// keys come from whichever side has one first. It also keeps the session
// clock, notices carrier loss, the end of the caller's time and inactivity,
// and provides the three line editors.
//
// Screen control is ANSI for the caller and direct screen operations
// locally; in plain ASCII mode no control sequence is produced at all.
// Output is buffered and written when the program waits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line_transfer.h"
#include "terminal/terminal_state.h"

namespace terminal {

// The caller's side of the session.
struct CallerLine {
  virtual ~CallerLine() = default;
  virtual void Send(std::uint8_t byte) = 0;  // queued until Flush
  // A run of bytes, as Send byte by byte; lines that can take a run whole
  // do so.
  virtual void SendBlock(std::string_view bytes) {
    for (char c : bytes) Send(static_cast<std::uint8_t>(c));
  }
  virtual void Flush() {}
  // Write what the line takes now, without waiting.
  virtual void Pump() { Flush(); }
  virtual bool ByteWaiting() = 0;
  virtual std::uint8_t ReadByte() = 0;
  virtual bool CarrierDetected() = 0;
  virtual int WaitFd() const { return -1; }  // a descriptor to wait on for bytes
  // Whether every byte passes both ways as it is (a telnet client that has
  // not agreed to binary mode does not).
  virtual bool CarriesBinary() const { return true; }
  // A file transfer program run on the line (see platform/line_transfer.h).
  virtual platform::TransferOutcome RunTransfer(const std::string& program, const std::vector<std::string>& arguments,
                                                const std::string& directory, const platform::TransferLimits& limits) {
    (void)program, (void)arguments, (void)directory, (void)limits;
    platform::TransferOutcome outcome;
    outcome.Failure = "this line cannot carry a file transfer";
    return outcome;
  }
};

// The caller's line; none (nullptr) for a local session.
void SetCallerLine(CallerLine* line);
CallerLine* CurrentCallerLine();
// Run a file transfer program (sz, rz) on the caller's line, in the host
// directory `directory`: output is written first, keys waiting are dropped,
// and what the other side sends in the moment after the end is not taken
// for keys. It ends with the caller's time (the session ends then) and
// his inactivity limit, as well as with the carrier and the given limits.
platform::TransferOutcome RunFileTransfer(const std::string& program, const std::vector<std::string>& arguments,
                                          const std::string& directory, const platform::TransferLimits& limits);
bool CallerCarrier();  // true when there is no line to lose
// Whether the caller's line passes every byte as it is (see CallerLine).
bool CallerLineBinary();

// Output.
void SendText(std::string_view text);
void SendLine(std::string_view text);
void NewLine();  // LF CR
// As SendText, but the local copy goes through the console device, which
// interprets ANSI sequences while AnsiMode is on.
void SendRaw(std::string_view text);
void RawNewLine();
void SendRawLine(std::string_view text);

// Screen operations: a sequence to the caller, the effect locally; nothing
// at all while AnsiMode is off.
void SetForeground(int color);
void SetBackground(int color);
void ClearScreen();
void GotoXY(int x, int y);
void ClearToEndOfLine();
void SaveCursor();
void RestoreCursor();
void ReverseVideo();
void ResetAttributes();
void ClearToScreenStart();
void ClearToScreenEnd();
void ToggleAnsi();
// The sequences themselves.
std::string ForegroundSequence(int color);
std::string BackgroundSequence(int color);

// Input.
bool InputWaiting();
// The next key: local first, else from the caller; 0 when none.
std::uint8_t ReadKey();
bool LastKeyWasLocal();
// An extended key (the local keyboard's, or one a caller's terminal sent as
// a sequence) reads as a zero from ReadKey; its scan code is then taken
// with ReadScanCode, and is never read as a key of its own.
bool LastKeyWasExtended();
std::uint8_t ReadScanCode();
// The caller's next key as it came (code page 437, decoded from UTF-8 for a
// UTF-8 caller; DEL stays DEL), for the key-debugging screen. Every key the
// caller sends is read through here or ReadKey, never from the line itself.
bool CallerKeyWaiting();
std::uint8_t ReadCallerKey();
void WaitForKey(std::int32_t& usedAtStart, std::int32_t& left, std::int32_t& usedNow);
void WaitForKey();
void InputText(std::string& text, int width, bool hidden);
void InputTextMixed(std::string& text, int width, bool hidden);
void InputNumber(std::int32_t& number, int width, bool hidden);

// The caller's character set: false, code page 437 as it is; true, UTF-8
// at the line (see terminal.cpp).
void SetCallerUtf8(bool utf8);
bool CallerUsesUtf8();
// Ask the caller's terminal (ANSI only) whether it speaks UTF-8: one round
// trip, at most a second; what the probe drew is erased.
bool ProbeCallerUtf8();

// Time and carrier.
void CheckTimeLeft(std::int32_t& used, std::int32_t& left);
// Write everything buffered: the caller's line, the local screen, the
// local text lines.
void FlushOutput();
// During long work between key waits (a scan): once every 100 ms, write
// what has gathered (what the line takes without waiting) and take in the
// caller's keys. True when the time for that had come.
bool KeepCallerInformed();
// Pause for the given time, output written first.
void Delay(int milliseconds);

// The terminal as at the start of a program run.
void ResetTerminal();

}  // namespace terminal
