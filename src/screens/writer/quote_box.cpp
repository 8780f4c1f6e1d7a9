// The quote box and the tag selection.
#include "writer/quote_box.h"

#include <algorithm>

#include "config/settings.h"
#include "msgbase/conferences.h"
#include "msgbase/message_text.h"
#include "session/help_files.h"
#include "terminal/prompts.h"
#include "session/session_screens.h"
#include "terminal/shown_text.h"
#include "terminal/terminal.h"
#include "users/profile_file.h"
#include "util/text.h"
#include "writer/quote_store.h"

namespace writer {

bool QuoteBoxMode = false;
std::string ChosenTagline;

namespace {

using namespace terminal;

const config::SettingsRecord& S() { return config::Settings; }

constexpr std::int32_t PageRows = 22;

void AddQuoteLine(std::string text) {
  if (QuoteStore.size() >= QuoteStoreCapacity) return;
  QuoteStore.push_back({std::move(text), false});
}

void Frame(const char* title) {
  DrawListFrame(title, "ITEM: [N]ext, [P]revious, [S]elect  PAGE: [F]orward, [B]ack");
}

void MarkColumn(std::int32_t i, std::int32_t top) {
  GotoXY(4, static_cast<int>(i - top) + 2);
  if (QuoteStore[static_cast<std::size_t>(i - 1)].Selected) {
    SetForeground(S().ColorSpec);
    SendText("{");
  } else {
    SendText(" ");
  }
}

void Page(std::int32_t top) {
  auto count = static_cast<std::int32_t>(QuoteStore.size());
  for (std::int32_t i = top; i <= top + PageRows - 1; ++i) {
    GotoXY(1, static_cast<int>(i - top) + 2);
    ClearToEndOfLine();
    if (i > count) continue;
    const QuoteLine& line = QuoteStore[static_cast<std::size_t>(i - 1)];
    SetForeground(S().ColorText);
    SendText("   ");
    if (line.Selected) {
      SetForeground(S().ColorSpec);
      SendText("{ ");
      SetForeground(S().ColorText);
    } else {
      SendText("  ");
    }
    SendText(ShownField(line.Text));  // another's text: nothing in it may act on the terminal
  }
  SetForeground(S().ColorFore2);
  SetBackground(S().ColorBack3);
  GotoXY(65, 24);
  std::int32_t pages = count / 21 + (count % 21 != 0 ? 1 : 0);
  SendText(util::PadRight(" " + util::FormatThousands(top / 21 + 1) + " of " + util::FormatThousands(pages), 13));
  SetBackground(0);
}

void MoveCursor(std::int32_t& shown, std::int32_t current, std::int32_t top) {
  SetForeground(S().ColorProb);
  if (shown >= top && shown <= top + PageRows - 1 && shown != current) {
    GotoXY(1, static_cast<int>(shown - top) + 2);
    SendText("  ");
  }
  GotoXY(1, static_cast<int>(current - top) + 2);
  SendText(">>");
  shown = current;
}

enum class ListKind { Quote, Tagline };

// The paged list over the store. For the tag list, S picks the line and
// ends the list; for the quote box it marks and moves on.
void RunList(ListKind kind) {
  const char* title = kind == ListKind::Quote
                          ? "[S]elect lines to quote, then enter [Q] when finished.  [W]ordwrap Toggle"
                          : "[S]elect line to TAG";
  bool wrapped = true;
  std::int32_t top = 1, current = 1, shown = 0;
  bool full = true, page = true, moved = true;
  while (!Term.SessionEnded) {
    auto count = static_cast<std::int32_t>(QuoteStore.size());
    if (count == 0) return;
    if (full) Frame(title);
    if (full || page) {
      Page(top);
      shown = 0;
    }
    if (full || page || moved) MoveCursor(shown, current, top);
    full = page = moved = false;
    WaitForKey();
    if (Term.SessionEnded) return;
    std::uint16_t command = ReadCommandKey();
    if (MoveInPagedList(command, count, top, current, moved, page)) continue;
    switch (command) {
      case 0:
        if (kind == ListKind::Quote) return;
        break;  // the tag list ends only with a choice
      case 9: {
        QuoteLine& line = QuoteStore[static_cast<std::size_t>(current - 1)];
        if (kind == ListKind::Tagline) {
          ChosenTagline = line.Text.substr(0, 50);
          return;
        }
        line.Selected = !line.Selected;
        MarkColumn(current, top);
        MoveInPagedList(2, count, top, current, moved, page);  // on to the next line
        moved = true;
        break;
      }
      case 114:  // W: the other way of building, every mark dropped
        if (kind != ListKind::Quote) break;
        QuoteStore.clear();
        wrapped = !wrapped;
        if (wrapped) WrapLinesForQuote();
        else CopyLinesForQuote();
        top = current = 1;
        full = true;
        break;
      case 7:
      case Command::HelpKey:
        session::ShowHelpFile("ZOT-QUOT");
        full = true;
        break;
      case Command::SystemInfo:
        session::ShowSystemInfo();
        full = true;
        break;
      default:
        break;
    }
  }
}

}  // namespace

// The message's lines to quote: the empty line after the text's last line
// mark is no line of the message.
std::vector<std::string> LinesToQuote() {
  std::vector<std::string> lines = msgbase::MessageText.Lines;
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

void WrapLinesForQuote() {
  std::string carry;
  std::size_t built = 0;
  auto add = [&built](std::string text) {
    if (built >= QuoteBuildLimit) return;
    ++built;
    AddQuoteLine(std::move(text));
  };
  for (const std::string& line : LinesToQuote()) {
    if (line.empty()) {
      // An empty line is a paragraph: it stays a break.
      if (!carry.empty()) add(carry);
      carry.clear();
      add(std::string());
      continue;
    }
    // Lines that meet without a blank on either side get one, so that
    // words never run together.
    if (!carry.empty() && carry.back() != ' ' && line.front() != ' ') carry += ' ';
    carry += line;
    // At least one quote line per message line; only the rest of a cut
    // line shorter than a quote line runs on into the next message line.
    do {
      if (carry.size() > QuoteWidth) {
        std::size_t cut = QuoteWidth;
        for (std::size_t p = QuoteWidth; p > 1; --p)
          if (carry[p - 1] == ' ') {
            cut = p;
            break;
          }
        add(carry.substr(0, cut));
        carry.erase(0, cut);
      } else {
        add(carry);
        carry.clear();
      }
    } while (carry.size() >= QuoteWidth);
  }
  if (!carry.empty()) add(carry);
}

void CopyLinesForQuote() {
  for (const std::string& line : LinesToQuote()) AddQuoteLine(line.substr(0, QuoteWidth));
}

void RunQuoteBox(int targetConference) {
  if (QuoteStore.empty()) return;
  std::uint8_t network = msgbase::ConferenceNetworkId(targetConference);
  if ((network >= 1 && network <= 9) || (network == 0 && !config::Settings.AllowQuoteBox)) {
    QuoteBoxMode = false;
  } else {
    SendText("Use QuoteBOX? ");
    QuoteBoxMode = AskYesNo(true);
  }
  RunList(ListKind::Quote);
}

void SelectTagline() {
  LoadTaglines();
  if (QuoteStore.empty()) return;
  RunList(ListKind::Tagline);
}

void LoadTaglines() {
  auto lines = users::ReadTaglines();
  if (!lines) return;
  QuoteStore.clear();
  for (const std::string& line : *lines) {
    if (QuoteStore.size() >= QuoteStoreCapacity) break;
    QuoteStore.push_back({line.substr(0, QuoteLineLimit), false});
  }
}

}  // namespace writer
