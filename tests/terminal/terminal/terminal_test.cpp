/*
 * Tests the terminal layer that writes output to a remote caller's line and to a local screen,
 * using a fixture with a fake caller line (line_), a settable clock (clock_) and a local screen
 * read through LocalRow and CellAt. Output checks compare the bytes taken from the fake line with
 * exact ANSI sequences, so they pin down which sequences are left out as redundant. Timing checks
 * move the fake clock, which the cases treat as starting at 36000 seconds, to exercise session
 * limits, inactivity and ticks. Input editors are driven by keys pushed on the local console or
 * typed on the line, and table cases re-run SetUp to start fresh.
 */
#include "terminal/terminal.h"

#include "platform/console_tty.h"
#include "support/terminal_fixture.h"

namespace {

using namespace terminal;

TEST_F(TerminalTest, TextGoesToBothSides) {
  SendText("Hi");
  NewLine();
  // A new line sends LF then CR to the caller and puts the local cursor at column 1 of the next
  // row.
  EXPECT_EQ(line_.Take(), "Hi\n\r");
  EXPECT_EQ(LocalRow(1), "Hi");
  EXPECT_EQ(WhereY(), 2);
  EXPECT_EQ(WhereX(), 1);

  // With RemoteOnly set the text reaches only the caller, and the local row stays empty.
  Term.RemoteOnly = true;
  SendText("x");
  Term.RemoteOnly = false;
  EXPECT_EQ(line_.Take(), "x");
  EXPECT_EQ(LocalRow(2), "");

  // LocalMode is the reverse: nothing is sent to the line and only the local screen is written.
  Term.LocalMode = true;
  SendText("local");
  EXPECT_EQ(line_.Take(), "");
  EXPECT_EQ(LocalRow(2), "local");
}

TEST_F(TerminalTest, AnsiSequencesGoToTheCallerOnly) {
  struct Case {
    void (*Operation)();
    const char* Sent;
  };
  // As the table shows, a foreground above 7 goes out with intensity 1 and a lower one with 0, and
  // a background's 0x80 bit adds blink 5. A foreground of 16 and backgrounds 8 and 0x88 send
  // nothing.
  for (const Case& c : std::initializer_list<Case>{
           {[] { SetForeground(9); }, "\x1b[1;34m"},
           {[] { SetForeground(0); }, "\x1b[0;30m"},
           {[] { SetForeground(15); }, "\x1b[1;37m"},
           {[] { SetForeground(16); }, ""},
           {[] { SetBackground(0x83); }, "\x1b[5;46m"},
           {[] { SetBackground(4); }, "\x1b[41m"},
           {[] { SetBackground(0x80); }, "\x1b[5;40m"},
           {[] { SetBackground(8); }, ""},
           {[] { SetBackground(0x88); }, ""},
           {[] { GotoXY(3, 4); }, "\x1b[4;3H"},
           {[] { ClearScreen(); }, "\x1b[1;1H\x1b[2J"},
           {[] { ClearToEndOfLine(); }, "\x1b[K"},
           {[] { SaveCursor(); }, "\x1b[s"},
           {[] { RestoreCursor(); }, "\x1b[u"},
           {[] { ReverseVideo(); }, "\x1b[7m"},
           {[] { ResetAttributes(); }, "\x1b[0m"},
       }) {
    c.Operation();
    EXPECT_EQ(line_.Take(), c.Sent);
  }
  EXPECT_EQ(LocalRow(1), "");  // nothing of them on the local screen
}

// A colour or a cursor position the caller's terminal already has is not
// sent again; anything that may have changed it makes the next one go out
// whole. Each case starts from a terminal whose state is not known.
TEST_F(TerminalTest, WhatTheCallerAlreadyHasIsNotSentAgain) {
  struct Case {
    const char* Name;
    void (*Operations)();
    const char* Sent;
  };
  // In the row case, after the full move to column 10, going to 4 sends 6 left, going to 5 a bare
  // one-step right, and going to 60 a 55-column right, each shorter than a full position.
  for (const Case& c : std::initializer_list<Case>{
           {"the same dim colour twice", [] { SetForeground(5), SetForeground(5); }, "\x1b[0;35m"},
           {"a dim colour's reset makes the background black",
            [] { SetForeground(5), SetBackground(0); }, "\x1b[0;35m"},
           {"a bright colour keeps an unknown background",
            [] { SetForeground(13), SetBackground(0), SetBackground(0), SetForeground(13); },
            "\x1b[1;35m\x1b[40m"},
           {"a bright colour keeps a known background",
            [] { SetForeground(5), SetBackground(4), SetForeground(13), SetBackground(4); },
            "\x1b[0;35m\x1b[41m\x1b[1;35m"},
           {"blinking stays until a reset",
            [] { SetForeground(7), SetBackground(0x81), SetBackground(1), SetForeground(7); },
            "\x1b[0;37m\x1b[5;44m\x1b[0;37m"},
           {"text holding a sequence forgets the colour",
            [] { SetForeground(7), SendText("\x1b[1mA"), SetForeground(7); }, "\x1b[0;37m\x1b[1mA\x1b[0;37m"},
           {"so does a CSI byte", [] { SetForeground(7), SendText("\x9b" "1mA"), SetForeground(7); },
            "\x1b[0;37m\x9b" "1mA\x1b[0;37m"},
           {"moving and clearing keep the colour",
            [] { SetForeground(7), GotoXY(3, 3), ClearToEndOfLine(), ClearScreen(), SaveCursor(), SetForeground(7); },
            "\x1b[0;37m\x1b[3;3H\x1b[K\x1b[1;1H\x1b[2J\x1b[s"},
           {"restoring the cursor may restore a colour",
            [] { SetForeground(7), RestoreCursor(), SetForeground(7); }, "\x1b[0;37m\x1b[u\x1b[0;37m"},
           {"the cursor already there", [] { GotoXY(10, 5), GotoXY(10, 5); }, "\x1b[5;10H"},
           {"along the row", [] { GotoXY(10, 5), GotoXY(4, 5), GotoXY(5, 5), GotoXY(60, 5); },
            "\x1b[5;10H\x1b[6D\x1b[C\x1b[55C"},
           {"after text the cursor is not where it was put",
            [] { GotoXY(10, 5), SendText("x"), GotoXY(10, 5); }, "\x1b[5;10Hx\x1b[5;10H"},
           {"another row", [] { GotoXY(10, 5), GotoXY(10, 6); }, "\x1b[5;10H\x1b[6;10H"},
       }) {
    SCOPED_TRACE(c.Name);
    SetCallerLine(&line_);  // a new line: nothing known of it
    c.Operations();
    EXPECT_EQ(line_.Take(), c.Sent);
  }
}

TEST_F(TerminalTest, LocalEffectsOfScreenOperations) {
  SetForeground(14);
  SetBackground(1);
  // Background sits in the high nibble and foreground in the low one: 1 << 4 plus 14 gives 0x1E.
  // Reverse video gives 0x70 and a reset gives 0x07.
  EXPECT_EQ(Screen.Attr, 0x1E);
  ReverseVideo();
  EXPECT_EQ(Screen.Attr, 0x70);
  ResetAttributes();
  EXPECT_EQ(Screen.Attr, 0x07);
  GotoXY(10, 5);
  SendText("abc");
  EXPECT_EQ(CellAt(10, 5).Char, 'a');
  SaveCursor();
  GotoXY(1, 1);
  RestoreCursor();
  // RestoreCursor returns to where SaveCursor found the cursor, which is after the three letters
  // written from column 10, so column 13.
  EXPECT_EQ(WhereX(), 13);
  EXPECT_EQ(WhereY(), 5);
  ClearScreen();
  EXPECT_EQ(LocalRow(5), "");
  EXPECT_EQ(WhereX(), 1);
}

TEST_F(TerminalTest, AsciiModeProducesNoSequencesAtAll) {
  // ToggleAnsi turns AnsiMode off from the fixture's starting state. After that only plain text
  // reaches the line, and the local attribute stays 0x07.
  ToggleAnsi();
  ASSERT_FALSE(Term.AnsiMode);
  SendText("ab");
  ClearScreen();
  GotoXY(5, 5);
  SetForeground(12);
  SetBackground(3);
  ClearToEndOfLine();
  ReverseVideo();
  ClearToScreenEnd();
  ClearToScreenStart();
  EXPECT_EQ(line_.Take(), "ab");
  EXPECT_EQ(LocalRow(1), "ab");
  EXPECT_EQ(Screen.Attr, 0x07);
}

TEST_F(TerminalTest, SendRawRendersAnsiLocallyInAnsiModeOnly) {
  SendRaw("\x1b[2;3H\x1b[1;31mRed");
  EXPECT_EQ(line_.Take(), "\x1b[2;3H\x1b[1;31mRed");
  // The local screen interprets the sequences, so Red starts at column 3 of row 2 with attribute
  // 0x0C.
  EXPECT_EQ(LocalRow(2), "  Red");
  EXPECT_EQ(CellAt(3, 2).Attr, 0x0C);

  ToggleAnsi();
  ClearWindow();
  SendRaw("\x1b[5mX");
  EXPECT_EQ(LocalRow(1), "\x1b[5mX");  // direct screen output shows the bytes
}

TEST_F(TerminalTest, ClearToScreenStartAndEnd) {
  for (int y = 1; y <= 5; ++y) {
    GotoXY(1, y);
    SendText("0123456789");
  }
  GotoXY(4, 3);
  // Take discards the drawing so far, leaving only the clearing sequences to check.
  line_.Take();
  ClearToScreenStart();
  EXPECT_EQ(LocalRow(1), "");
  EXPECT_EQ(LocalRow(2), "");
  EXPECT_EQ(LocalRow(3), "   3456789");
  EXPECT_EQ(LocalRow(4), "0123456789");
  // The first move stays on the cursor's row: three columns left is shorter.
  EXPECT_EQ(line_.Take(), "\x1b[3D   \x1b[1;1H\x1b[K\x1b[2;1H\x1b[K\x1b[3;4H");
  // The cursor ends back where it started, column 4 of row 3.
  EXPECT_EQ(WhereX(), 4);

  ClearToScreenEnd();
  EXPECT_EQ(LocalRow(3), "");
  EXPECT_EQ(LocalRow(4), "");
  EXPECT_EQ(LocalRow(5), "");
  EXPECT_EQ(WhereX(), 4);
  EXPECT_EQ(WhereY(), 3);
}

TEST_F(TerminalTest, SessionClockWrapsAtMidnight) {
  SetSessionClock(85800, 3600);  // 23:50:00
  std::int32_t used = 0, left = 0;
  clock_.Set((86400 + 600) * 1000LL);  // 00:10:00 the next day
  CheckTimeLeft(used, left);
  // Midnight is crossed: 86400 − 85800 = 600 seconds before it plus 600 after gives 1200 used, and
  // 3600 − 1200 = 2400 left.
  EXPECT_EQ(used, 1200);
  EXPECT_EQ(left, 2400);
  // At 86000, still before midnight, only 200 seconds are used.
  clock_.Set(86000 * 1000LL);
  CheckTimeLeft(used, left);
  EXPECT_EQ(used, 200);
  EXPECT_EQ(left, 3400);
}

TEST_F(TerminalTest, InactivityLimitIsStrictlyMoreThan300Seconds) {
  // The key arrives 299 seconds after the clock's 36000-second start, inside the limit, so the
  // wait returns with input and no end.
  clock_.KeysAt((36000 + 299) * 1000LL, "a");
  WaitForKey();
  EXPECT_FALSE(Term.SessionEnded);
  EXPECT_TRUE(InputWaiting());
  ReadKey();

  long long start = clock_.NowMs;
  WaitForKey();
  EXPECT_TRUE(Term.SessionEnded);
  EXPECT_TRUE(Term.InactivityEnd);
  // With no more keys, the wait ends only after more than 300 idle seconds, between 301 and 303 on
  // this fake clock.
  EXPECT_GE(clock_.NowMs - start, 301000);
  EXPECT_LT(clock_.NowMs - start, 303000);
}

TEST_F(TerminalTest, LittleTimeLeftEndsEveryWaitAtOnce) {
  // Starting 3540 seconds before the clock's 36000 with an hour allowed leaves 60 seconds.
  SetSessionClock(36000 - 3540, 3600);  // 60 seconds left
  long long start = clock_.NowMs;
  WaitForKey();
  EXPECT_TRUE(Term.SessionEnded);
  EXPECT_FALSE(Term.InactivityEnd);  // the time is up, not the caller idle
  // The wait ends without advancing the clock.
  EXPECT_EQ(clock_.NowMs, start);

  Term.SessionEnded = false;
  std::string text = "keep";
  InputText(text, 10, false);  // the editors end too
  EXPECT_TRUE(Term.SessionEnded);
  EXPECT_EQ(text, "keep");
}

TEST_F(TerminalTest, TickGivesControlBackAfterASecond) {
  // With TickWanted set, the wait returns after a second with TickElapsed set and TickWanted
  // cleared, and the session goes on.
  Term.TickWanted = true;
  WaitForKey();
  EXPECT_TRUE(Term.TickElapsed);
  EXPECT_FALSE(Term.SessionEnded);
  EXPECT_FALSE(Term.TickWanted);
}

TEST_F(TerminalTest, CarrierLossEndsTheSessionAndSaysSoLocally) {
  terminal::ResetLocalLines();
  terminal::ReleaseLocalLines(terminal::LocalLineTarget::Console);
  line_.Carrier = false;
  std::int32_t used = 0, left = 0;
  CheckTimeLeft(used, left);
  EXPECT_TRUE(Term.SessionEnded);
  EXPECT_EQ(LocalRow(1), "[USER HUNG-UP]");
  // Each further check writes the notice again on the next row, nothing goes to the dead line, and
  // AskYesNo returns false even when passed true.
  CheckTimeLeft(used, left);
  EXPECT_EQ(LocalRow(2), "[USER HUNG-UP]");
  EXPECT_EQ(line_.Take(), "");
  EXPECT_FALSE(AskYesNo(true));
}

TEST_F(TerminalTest, KeysComeFromTheLocalConsoleFirst) {
  line_.Type("r");
  PushLocalKeys("l");
  EXPECT_TRUE(InputWaiting());
  // Local keys are read before the line's, and LastKeyWasLocal tells which side each key came
  // from. With both sides empty, ReadKey returns 0.
  EXPECT_EQ(ReadKey(), 'l');
  EXPECT_TRUE(LastKeyWasLocal());
  EXPECT_EQ(ReadKey(), 'r');
  EXPECT_FALSE(LastKeyWasLocal());
  EXPECT_EQ(ReadKey(), 0);

  Term.LocalMode = true;  // the serial side is not read at all
  line_.Type("r");
  EXPECT_FALSE(InputWaiting());
}

struct LineCase {
  std::string Initial;
  int Width;
  bool Hidden;
  std::string Keys;
  std::string Result;
  // Echo is compared after the drawn field and before the closing colour sequence the test
  // appends.
  std::string Echo;  // what the caller sees after the field is drawn
};

TEST_F(TerminalTest, InputTextEditing) {
  // Letters are upper-cased and stop at the width, hidden fields echo X, and backspace echoes
  // back-space-back. 0x05 erases the initial text, a local zero byte and the H after it are
  // dropped together, and 0x01, 0x1f and 0xff are dropped while a local DEL stays as a character.
  for (const LineCase& c : std::initializer_list<LineCase>{
           {"", 3, false, "abcd\r", "ABC", "ABC"},
           {"", 5, true, "abc\r", "ABC", "XXX"},
           {"", 5, false, "ab\b\bz\r", "Z", "AB\b \b\b \bZ"},
           {"old", 5, false, "\x05new\t", "NEW", "\b\b\b   \b\b\bNEW"},
           {"", 5, false, std::string("\0H\r", 3), "", ""},  // a local arrow key is no letter (0x48 is "H")
           {"", 5, false, "\x01\x1f\x7f\xff ok\x0b", "\x7f OK", "\x7f OK"},
       }) {
    // Re-running SetUp gives each case an empty screen, line and key queue.
    SetUp();
    PushLocalKeys(c.Keys);
    std::string text = c.Initial;
    InputText(text, c.Width, c.Hidden);
    EXPECT_EQ(text, c.Result) << c.Keys;
    // The field is drawn in reverse video: the initial text, then spaces up to the width, then as
    // many backspaces to bring the cursor back after the initial text. After editing, foreground 7
    // is set again.
    std::string field = "\x1b[0m\x1b[7m" + c.Initial + std::string(c.Width - c.Initial.size(), ' ') +
                        std::string(c.Width - c.Initial.size(), '\b');
    EXPECT_EQ(line_.Take(), field + c.Echo + "\x1b[0;37m") << c.Keys;
  }
}

// Many terminals send DEL for Backspace: from the caller it erases.
TEST_F(TerminalTest, DelFromTheCallerIsBackspace) {
  // Two DELs erase c and b, leaving a, then d.
  line_.Type("abc\x7f\x7f" "d\r");
  std::string text;
  InputTextMixed(text, 10, false);
  EXPECT_EQ(text, "ad");
  line_.Type("\x7f");
  EXPECT_EQ(ReadKey(), 0x08);
}

TEST_F(TerminalTest, InputTextMixedKeepsCase) {
  PushLocalKeys("Hello\r");
  std::string text;
  InputTextMixed(text, 10, false);
  EXPECT_EQ(text, "Hello");
}

TEST_F(TerminalTest, InputNumber) {
  struct Case {
    std::int32_t Initial;
    std::string Keys;
    std::int32_t Result;
  };
  for (const Case& c : std::initializer_list<Case>{
           {0, "70000\r", 4464}, {0, "12a3\r", 123}, {42, "\r", 42}, {42, "\b\b\r", 0}, {0, "99999999999\r", 0}}) {
    SetUp();
    PushLocalKeys(c.Keys);
    std::int32_t number = c.Initial;
    InputNumber(number, 11, false);
    EXPECT_EQ(number, c.Result) << c.Keys;
  }
  SetUp();
  PushLocalKeys("\r");
  std::int32_t zero = 0;
  InputNumber(zero, 3, false);
  EXPECT_EQ(line_.Take(), "\x1b[0m\x1b[7m   \b\b\b\x1b[0;37m");  // 0 shows an empty field
}

TEST_F(TerminalTest, EndedSessionReturnsAtOnceAndLineEditorsEndTheLine) {
  Term.SessionEnded = true;
  std::string text = "same";
  InputText(text, 8, false);
  std::int32_t number = 7;
  InputNumber(number, 3, false);
  EXPECT_EQ(text, "same");
  EXPECT_EQ(number, 7);
  EXPECT_EQ(line_.Take(), "");

  Term.SessionEnded = false;
  text = "x";
  // With nothing typed, the fake clock runs to the idle limit, and the editor ends the session and
  // moves to a new line.
  InputText(text, 8, false);  // nothing typed: the idle limit ends it
  EXPECT_TRUE(Term.SessionEnded);
  EXPECT_FALSE(Term.InactivityEnd);  // the editors do not set it
  EXPECT_NE(line_.Take().find("\n\r"), std::string::npos);
}

}  // namespace

namespace {

// A line whose transfer program ends at once, and whose caller then sends a
// byte every 200 ms for ever.
struct TransferLine : testsupport::FakeCallerLine {
  // These are the limits passed to the last RunTransfer, kept for the checks.
  platform::TransferLimits Given;
  int Transfers = 0;
  long long LastByte = 0;
  platform::TransferOutcome RunTransfer(const std::string&, const std::vector<std::string>&, const std::string&,
                                        const platform::TransferLimits& limits) override {
    Given = limits;
    ++Transfers;
    LastByte = platform::MonotonicMilliseconds();
    platform::TransferOutcome outcome;
    outcome.Started = outcome.Completed = true;
    return outcome;
  }
  // A byte is waiting only after a transfer and 200 ms after the previous one, so whatever drains
  // the line after the transfer meets a stream that never stops.
  bool ByteWaiting() override { return Transfers > 0 && platform::MonotonicMilliseconds() - LastByte >= 200; }
  std::uint8_t ReadByte() override {
    LastByte = platform::MonotonicMilliseconds();
    return 'x';
  }
};

}  // namespace

// A transfer ends with the caller's time and his inactivity limit, and what
// he sends after it (a byte every 200 ms here) holds the node a moment and
// a half at most: before, such a caller held it 150 s past his time.
TEST_F(TerminalTest, ATransferEndsWithTheCallersTimeAndItsDrainIsBounded) {
  TransferLine line;
  terminal::SetCallerLine(&line);
  terminal::Term.InactivityLimit = 30;
  platform::TransferLimits limits;
  limits.IdleMs = 60000;
  long long before = platform::MonotonicMilliseconds();
  platform::TransferOutcome outcome = terminal::RunFileTransfer("sz", {}, ".", limits);
  long long after = platform::MonotonicMilliseconds();
  EXPECT_TRUE(outcome.Completed);
  // The caller's 30-second inactivity limit replaces the 60000 ms the limits asked for.
  EXPECT_EQ(line.Given.IdleMs, 30000);
  // An hour allowed, a minute kept back: the transfer may take 59 minutes.
  EXPECT_GE(line.Given.DeadlineMs, before + 3539 * 1000);
  EXPECT_LE(line.Given.DeadlineMs, after + 3541 * 1000);
  // A gap under 3000 ms shows the endless bytes after the transfer did not keep RunFileTransfer
  // from returning.
  EXPECT_LT(after - before, 3000) << "the bytes after the transfer held the node";

  // With his time up, no transfer starts and the session ends.
  clock_.Set((36000 + 3600 - 60) * 1000LL);
  // With 60 seconds left, the minute kept back leaves nothing, so RunTransfer must not be called.
  line.Transfers = 0;
  outcome = terminal::RunFileTransfer("sz", {}, ".", limits);
  EXPECT_EQ(line.Transfers, 0);
  EXPECT_TRUE(outcome.OutOfTime);
  EXPECT_TRUE(terminal::Term.SessionEnded);
}
