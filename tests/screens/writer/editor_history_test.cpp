// Undo and redo on the editor's text model: random edits of every kind,
// then every step undone and redone, the text and the cursor compared with
// what they were at each point.
#include "writer/editor_history.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace writer;

struct State {
  std::vector<std::string> Lines;
  int Line, Column;
};

State StateOf(const EditorText& t) { return {t.Lines, t.Line, t.Column}; }

// One edit the editor's keys make, picked by a number.
void RandomEdit(EditorText& t, std::mt19937& random, bool& typing) {
  typing = false;
  switch (random() % 14) {
    case 0: MoveUp(t); break;
    case 1: MoveDown(t); break;
    case 2: WordLeft(t); break;
    case 3: SplitLine(t); break;
    case 4: Backspace(t); break;
    case 5: DeleteAtCursor(t); break;
    case 6: Tab(t); break;
    case 7: InsertLineBefore(t); break;
    case 8: DeleteLine(t); break;
    case 9: MoveHome(t); break;
    default: {
      typing = true;
      const char* letters = "abcdefgh ijklmnop qrstuvwxyz ";
      TypeCharacter(t, letters[random() % 29]);
      break;
    }
  }
  FollowCursor(t);
}

bool IsMove(const State& a, const State& b) { return a.Lines == b.Lines; }

TEST(EditorHistory, EveryStepUndoneAndRedoneInOrder) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    EditorText t = LoadedText({"The first line of the text ", "and the second one "}, NormalWrap);
    EditorHistory h;
    StartHistory(h, t);
    // The text before each step, and where the cursor was.
    std::vector<State> before;
    long long now = 0;
    for (int i = 0; i < 400; ++i) {
      const State was = StateOf(t);
      const EditorPlace place{t.Line, t.Column, t.Top};
      bool typing = false;
      RandomEdit(t, random, typing);
      // Every fifth key comes after a pause.
      now += i % 5 == 0 ? TypingPauseMs : 100;
      const std::size_t steps = h.Done;
      if (IsMove(was, StateOf(t))) {
        EndTypingRun(h);
        continue;
      }
      ASSERT_TRUE(RecordEdit(h, t, place, typing, now));
      if (h.Done > steps) before.push_back(was);  // a new step; else a run grew
    }
    ASSERT_EQ(h.Done, before.size());
    const State last = StateOf(t);
    for (std::size_t k = before.size(); k-- > 0;) {
      ASSERT_TRUE(Undo(h, t).Any);
      ASSERT_EQ(t.Lines, before[k].Lines) << "undo to step " << k;
      EXPECT_EQ(t.Line, before[k].Line);
      EXPECT_EQ(t.Column, before[k].Column);
    }
    EXPECT_FALSE(Undo(h, t).Any);
    for (std::size_t k = 1; k < before.size(); ++k) {
      ASSERT_TRUE(Redo(h, t).Any);
      ASSERT_EQ(t.Lines, before[k].Lines) << "redo to step " << k;
    }
    ASSERT_TRUE(Redo(h, t).Any);
    EXPECT_EQ(t.Lines, last.Lines);
    EXPECT_FALSE(Redo(h, t).Any);
  }
}

TEST(EditorHistory, ARunOfTypingIsOneStep) {
  EditorText t = LoadedText({}, NormalWrap);
  EditorHistory h;
  StartHistory(h, t);
  auto type = [&](std::string_view keys, long long at) {
    for (char c : keys) {
      const EditorPlace place{t.Line, t.Column, t.Top};
      TypeCharacter(t, c);
      RecordEdit(h, t, place, true, at);
    }
  };
  type("hello world", 0);
  EXPECT_EQ(h.Done, 1u);
  type(" again", TypingPauseMs + 1);  // after a pause
  EXPECT_EQ(h.Done, 2u);
  EndTypingRun(h);  // a move
  type("!", TypingPauseMs + 2);
  EXPECT_EQ(h.Done, 3u);
  // A word wrap is a step of its own and ends the run; typing on after it
  // is the next run.
  type(std::string(70, 'x') + "y", TypingPauseMs + 3);
  EXPECT_EQ(h.Done, 5u);
  type("z", TypingPauseMs + 4);
  EXPECT_EQ(h.Done, 5u);
  // Undo takes the last run back whole; a new change ends what could be
  // redone.
  Undo(h, t);
  Undo(h, t);
  EXPECT_TRUE(CanRedo(h));
  type("q", TypingPauseMs + 5);
  EXPECT_FALSE(CanRedo(h));
}

// The oldest steps go first: at least 500 are kept, and what the steps hold
// stays below the limit whatever the edits.
TEST(EditorHistory, MemoryIsBounded) {
  EditorText t = LoadedText({}, NormalWrap);
  EditorHistory h;
  StartHistory(h, t);
  for (int i = 0; i < 5000; ++i) {
    const EditorPlace place{t.Line, t.Column, t.Top};
    TypeCharacter(t, 'a' + static_cast<char>(i % 26));
    RecordEdit(h, t, place, true, i * TypingPauseMs);  // each key after a pause: a step each
  }
  EXPECT_LE(h.Steps.size(), HistoryMostSteps);
  EXPECT_GE(h.Steps.size(), HistoryLeastSteps);
  EXPECT_LE(HistoryBytes(h), HistoryByteLimit);
  // Big steps: whole lines of a full buffer deleted and put back.
  std::vector<std::string> full(900, std::string(79, 'w'));
  EditorText big = LoadedText(full, NormalWrap);
  StartHistory(h, big);
  for (int i = 0; i < 40; ++i) {
    const EditorPlace place{big.Line, big.Column, big.Top};
    big.Lines.assign(900, std::string(79, static_cast<char>('a' + i % 26)));
    RecordEdit(h, big, place, false, 0);
    ASSERT_LE(HistoryBytes(h), HistoryByteLimit + h.Steps.back().Size());
  }
  EXPECT_GE(h.Steps.size(), 1u);
  std::size_t sum = 0;
  for (const EditorStep& step : h.Steps) sum += step.Size();
  EXPECT_EQ(sum, HistoryBytes(h));
}

}  // namespace
