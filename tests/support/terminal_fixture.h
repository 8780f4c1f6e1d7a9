// A remote session in memory: a fake caller's line, a headless local
// console, and a clock that moves only when the program waits.
#pragma once

#include <gtest/gtest.h>

#include "config/settings.h"
#include "host/drop_file.h"
#include "platform/process.h"
#include "support/fake_caller_line.h"
#include "support/fake_clock.h"
#include "terminal/local_console.h"
#include "terminal/local_lines.h"
#include "terminal/prompts.h"
#include "terminal/screen_model.h"
#include "terminal/session_clock.h"
#include "terminal/terminal.h"

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    terminal::ResetTerminal();
    terminal::StartLocalConsole(false);
    terminal::ResetLocalLines();
    terminal::ReleaseLocalLines(terminal::LocalLineTarget::Nowhere);
    terminal::CommandKeys = {};
    config::Settings = {};
    host::Drop = {};
    platform::ClearHangupSignal();
    line_.Sent.clear();
    line_.Incoming.clear();
    line_.Carrier = true;
    terminal::SetCallerLine(&line_);
    terminal::SetSessionClock(36000, 3600);  // began at 10:00, an hour allowed
  }
  void TearDown() override { terminal::SetCallerLine(nullptr); }

  // A row of the local screen without its trailing blanks.
  static std::string LocalRow(int y) {
    std::string row = terminal::RowText(y);
    return row.substr(0, row.find_last_not_of(' ') + 1);
  }

  testsupport::FakeClock clock_{36000};
  testsupport::FakeCallerLine line_;
};
