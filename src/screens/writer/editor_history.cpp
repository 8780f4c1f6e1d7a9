// The editor's undo and redo steps.
#include "writer/editor_history.h"

#include <algorithm>

namespace writer {

namespace {

constexpr std::size_t StepOverhead = sizeof(EditorStep);

EditorPlace PlaceOf(const EditorText& text) { return {text.Line, text.Column, text.Top}; }

void PutPlace(EditorText& text, const EditorPlace& place) {
  text.Line = std::clamp(place.Line, 1, LineCount(text));
  const int length = static_cast<int>(text.Lines[static_cast<std::size_t>(text.Line - 1)].size());
  text.Column = std::clamp(place.Column, 0, length);
  text.Top = std::clamp(place.Top, 1, LineCount(text));
}

// Replace in `lines` what `from` holds by what `to` holds, as the step says.
void Apply(std::vector<std::string>& lines, const EditorStep& step, const std::vector<std::string>& from,
           const std::vector<std::string>& to) {
  const auto at = static_cast<std::size_t>(step.Line - 1);
  if (step.InLine) {
    std::string& line = lines[at];
    line.replace(static_cast<std::size_t>(step.Column), from.front().size(), to.front());
    return;
  }
  lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at),
              lines.begin() + static_cast<std::ptrdiff_t>(at + from.size()));
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), to.begin(), to.end());
}

void Forget(EditorHistory& h) {
  while (h.Steps.size() > HistoryMostSteps ||
         (h.Bytes > HistoryByteLimit && !h.Steps.empty() && (h.Done > 0 || h.Steps.size() > 1))) {
    if (h.Done == 0) {
      // Only redo steps are left to drop: the newest go.
      h.Bytes -= h.Steps.back().Size();
      h.Steps.pop_back();
      continue;
    }
    h.Bytes -= h.Steps.front().Size();
    h.Steps.pop_front();
    --h.Done;
  }
}

// Two versions of one line as one change at a column. Where the change
// could be placed at more than one column ("a" typed before "a"), it is
// placed at the cursor, where it was made: a run of typing then stays one
// piece.
void TrimToChange(EditorStep& step, int cursorColumn) {
  const std::string& a = step.Before.front();
  const std::string& b = step.After.front();
  std::size_t prefix = 0;
  const std::size_t most = static_cast<std::size_t>(std::max(cursorColumn, 0));
  while (prefix < a.size() && prefix < b.size() && prefix < most && a[prefix] == b[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
    ++suffix;
  step.InLine = true;
  step.Column = static_cast<int>(prefix);
  step.Before = {a.substr(prefix, a.size() - prefix - suffix)};
  step.After = {b.substr(prefix, b.size() - prefix - suffix)};
}

// Whether `next` (made after `open`) can be folded into it: both change
// the same line, and what `next` replaced lies in what `open` put there.
bool Fold(EditorStep& open, const EditorStep& next) {
  if (!open.InLine || !next.InLine || open.Line != next.Line) return false;
  const std::size_t from = static_cast<std::size_t>(open.Column);
  const std::size_t at = static_cast<std::size_t>(next.Column);
  std::string& put = open.After.front();
  if (at < from || at + next.Before.front().size() > from + put.size()) return false;
  put.replace(at - from, next.Before.front().size(), next.After.front());
  open.PlaceAfter = next.PlaceAfter;
  return true;
}

HistoryChange ChangeOf(const EditorStep& step, std::size_t fromLines, std::size_t toLines, bool shrank,
                       int topBefore, const EditorText& text) {
  HistoryChange change;
  change.Any = true;
  change.First = step.Line;
  change.Column = step.InLine ? step.Column : 0;
  change.Last = fromLines == toLines ? step.Line + static_cast<int>(toLines) - 1 : -1;
  change.InLine = step.InLine;
  change.Shrank = shrank;
  if (step.InLine) change.Last = step.Line;
  change.TopMoved = text.Top != topBefore;
  return change;
}

}  // namespace

std::size_t EditorStep::Size() const {
  std::size_t bytes = StepOverhead;
  for (const std::string& line : Before) bytes += line.size() + sizeof(std::string);
  for (const std::string& line : After) bytes += line.size() + sizeof(std::string);
  return bytes;
}

void StartHistory(EditorHistory& history, const EditorText& text) {
  history = EditorHistory{};
  history.Shadow = text.Lines;
}

bool RecordEdit(EditorHistory& h, const EditorText& text, const EditorPlace& before, bool typing, long long now) {
  const std::vector<std::string>& was = h.Shadow;
  const std::vector<std::string>& is = text.Lines;
  std::size_t prefix = 0;
  while (prefix < was.size() && prefix < is.size() && was[prefix] == is[prefix]) ++prefix;
  if (prefix == was.size() && prefix == is.size()) {
    EndTypingRun(h);
    return false;
  }
  std::size_t suffix = 0;
  while (suffix < was.size() - prefix && suffix < is.size() - prefix &&
         was[was.size() - 1 - suffix] == is[is.size() - 1 - suffix])
    ++suffix;
  EditorStep step;
  step.Line = static_cast<int>(prefix) + 1;
  step.Before.assign(was.begin() + static_cast<std::ptrdiff_t>(prefix),
                     was.end() - static_cast<std::ptrdiff_t>(suffix));
  step.After.assign(is.begin() + static_cast<std::ptrdiff_t>(prefix), is.end() - static_cast<std::ptrdiff_t>(suffix));
  step.PlaceBefore = before;
  step.PlaceAfter = PlaceOf(text);
  if (step.Before.size() == 1 && step.After.size() == 1)
    TrimToChange(step, before.Line == step.Line ? before.Column : static_cast<int>(EditorLineWidth));
  // The shadow follows the text by the same change, not by a copy.
  Apply(h.Shadow, step, step.Before, step.After);

  // A new change ends what could be redone.
  while (h.Steps.size() > h.Done) {
    h.Bytes -= h.Steps.back().Size();
    h.Steps.pop_back();
  }
  if (typing && h.Done > 0) {
    EditorStep& open = h.Steps.back();
    if (open.Open && now - open.LastTypedAt < TypingPauseMs) {
      const std::size_t size = open.Size();
      if (Fold(open, step)) {
        open.LastTypedAt = now;
        h.Bytes = h.Bytes - size + open.Size();
        Forget(h);
        return true;
      }
    }
  }
  EndTypingRun(h);
  // A typed character that wrapped the line is a step of its own: the run
  // of typing ends with it.
  step.Open = typing && step.InLine;
  step.LastTypedAt = now;
  h.Bytes += step.Size();
  h.Steps.push_back(std::move(step));
  h.Done = h.Steps.size();
  Forget(h);
  return true;
}

void EndTypingRun(EditorHistory& h) {
  if (h.Done > 0) h.Steps[h.Done - 1].Open = false;
}

bool CanUndo(const EditorHistory& h) { return h.Done > 0; }
bool CanRedo(const EditorHistory& h) { return h.Done < h.Steps.size(); }

namespace {

// A step played back (undo) or forward (redo): the text and the shadow from
// one side of it to the other, the cursor where that side had it.
HistoryChange Play(EditorHistory& h, EditorText& text, const EditorStep& step, bool forward) {
  const std::vector<std::string>& from = forward ? step.Before : step.After;
  const std::vector<std::string>& to = forward ? step.After : step.Before;
  const int top = text.Top;
  Apply(text.Lines, step, from, to);
  Apply(h.Shadow, step, from, to);
  PutPlace(text, forward ? step.PlaceAfter : step.PlaceBefore);
  const bool shrank = step.InLine && to.front().size() < from.front().size();
  return ChangeOf(step, from.size(), to.size(), shrank, top, text);
}

}  // namespace

HistoryChange Undo(EditorHistory& h, EditorText& text) {
  if (!CanUndo(h)) return {};
  EndTypingRun(h);
  return Play(h, text, h.Steps[--h.Done], false);
}

HistoryChange Redo(EditorHistory& h, EditorText& text) {
  if (!CanRedo(h)) return {};
  return Play(h, text, h.Steps[h.Done++], true);
}

std::size_t HistoryBytes(const EditorHistory& h) { return h.Bytes; }

}  // namespace writer
