// The message header view.
#include "writer/header_view.h"

#include "config/settings.h"
#include "msgbase/message_base.h"
#include "terminal/prompts.h"
#include "terminal/shown_text.h"
#include "terminal/terminal.h"
#include "util/text.h"
#include "session/session_screens.h"

namespace writer {

namespace {

using namespace terminal;

// Shorthand for the global settings, whose colors the view uses.
const config::SettingsRecord& S() { return config::Settings; }

}  // namespace

void ShowHeaderEditor() {
  // The header shown is the reader's current one; the view only reads it.
  const msgbase::MessageHeader& h = msgbase::MessageBase.CurrentHeader;
  session::DrawScreenFrame();
  SetForeground(S().ColorFore1);
  SetBackground(S().ColorBack1);
  // The title goes on row 1, then rows 10 down are cleared for the form.
  GotoXY(1, 1);
  ClearToEndOfLine();
  SendText("Message Header Editor [NOT COMPLETED YET]");
  SetBackground(0);
  SetForeground(S().ColorMain);
  GotoXY(1, 10);
  ClearToScreenEnd();
  struct Label {
    int X, Y;
    const char* Text;
  };
  // The left column sits at x 1 on rows 10 to 20 and the right column at x 50; each value goes on
  // its label's row.
  for (const Label& l : std::initializer_list<Label>{
           {1, 10, "[T] - To Who...: "}, {1, 11, "[F] - From Who.: "}, {1, 12, "[M] - Date/Time: "},
           {1, 13, "[O] - Org.To...: "}, {1, 14, "[S] - Subject..: "}, {1, 15, "[W] - Start Seg: "},
           {1, 16, "[R] - # of Segs: "}, {1, 17, "[#] - Message# : "}, {1, 18, "[@] - Org Msg# : "},
           {1, 19, "[N] - NetRoute : "}, {1, 20, "[F] - FireNet  : "}, {50, 10, "[D] - Deleted  : "},
           {50, 11, "[1] - Received : "}, {50, 12, "[2] - Private  : "}, {50, 13, "[3] - Netmail  : "},
           {50, 15, "[4] - Msg Sent : "}, {50, 16, "[5] - PurgeSent: "}, {50, 17, "[6] - ThreadMsg: "},
           {50, 18, "[7] - ThrdStart: "}}) {
    GotoXY(l.X, l.Y);
    SendText(l.Text);
  }
  SetForeground(S().ColorHigh);
  std::string fireNet;
  // FireNet is a byte array, and each byte goes out as one character.
  for (std::byte b : h.FireNet) fireNet += static_cast<char>(b);
  const std::string values[] = {h.To,
                                h.From,
                                h.DateTime,
                                h.OrgTo,
                                h.Subject,
                                util::IntText(h.StartSeg),
                                util::IntText(h.NumSegs),
                                util::IntText(h.MessageNumber),
                                util::IntText(h.OriginalNumber),
                                h.NetRoute,
                                fireNet};
  // values[i] follows the left labels, so it goes on row 10+i at column 18, right after the
  // 17-character label. The subject gets 40 columns, the rest 30.
  for (int i = 0; i < 11; ++i) {
    GotoXY(18, 10 + i);
    SendText(util::PadRight(ShownField(values[i]), i == 4 ? 40 : 30));
  }
  struct Flag {
    int Row;
    bool Value;
  };
  for (const Flag& f : std::initializer_list<Flag>{{10, h.Deleted}, {11, h.Received}, {12, h.Private},
                                                    {13, h.Netmail}, {15, h.MsgSent}, {17, h.ThreadMsg},
                                                    {18, h.ThreadStart}}) {
    // Yes or no goes at column 67, just past a 17-character label at x 50.
    GotoXY(67, f.Row);
    SendText(YesNoText(f.Value));
  }
  session::ShowTimeLine();
  // Any key closes the view.
  WaitForKey();
  if (ReadKey() == 0 && LastKeyWasExtended()) ReadScanCode();  // an extended key's scan code with it
  // Rows 2 and 3 are cleared before the closing prompt.
  GotoXY(1, 2);
  ClearToEndOfLine();
  GotoXY(1, 3);
  ClearToEndOfLine();
  PressEnter();
}

}  // namespace writer
