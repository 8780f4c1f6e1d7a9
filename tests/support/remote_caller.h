// The far side of a session for the tests that run the real program: a
// drop file as a host writes it for one caller, and the caller's end of a
// descriptor line.
#pragma once

#include <string>

namespace testsupport {

// The caller a drop file names, with the fields tests vary; the session
// starts now and may last 30 minutes.
struct DropCaller {
  std::string Number = "1";
  std::string Name = "john smith";
  std::string FirstName = "john";
  std::string Rate = "38400";  // "0": the caller at the local console
  std::string Ansi = "TRUE";
  std::string Security = "10";
  std::string CallerRate = "TRUE";  // open the port at the caller's rate
  std::string LockedRate = "38400";
  std::string ErrorCorrection = "TRUE";
  std::string LastConference = "2";
  std::string Node = "1";
  std::string City = "Springfield";
};
std::string DropFileText(const DropCaller& caller);

// The caller's end of a descriptor: what arrived, and waiting for text.
struct CallerEnd {
  int Fd;
  std::string Seen;
  // Reads until `text` has arrived; false when the line closes or the time
  // is up first.
  bool WaitFor(const std::string& text, int timeoutMs = 20000);
  void Type(const std::string& keys);
  // Takes what arrives for a moment and a half.
  void Drain() { WaitFor("\x01never\x01", 1500); }
};

}  // namespace testsupport
