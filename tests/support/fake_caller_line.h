// The caller's side of a session, in memory: records every byte sent and
// hands over the bytes a test queues as the caller's keys.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "terminal/terminal.h"

namespace testsupport {

struct FakeCallerLine : terminal::CallerLine {
  std::string Sent;
  std::deque<std::uint8_t> Incoming;
  bool Carrier = true;

  void Send(std::uint8_t byte) override { Sent += static_cast<char>(byte); }
  bool ByteWaiting() override { return !Incoming.empty(); }
  std::uint8_t ReadByte() override {
    if (Incoming.empty()) return 0;
    std::uint8_t b = Incoming.front();
    Incoming.pop_front();
    return b;
  }
  bool CarrierDetected() override { return Carrier; }
  void Type(std::string_view keys) {
    for (char c : keys) Incoming.push_back(static_cast<std::uint8_t>(c));
  }
  std::string Take() {
    std::string s = std::move(Sent);
    Sent.clear();
    return s;
  }
};

}  // namespace testsupport
