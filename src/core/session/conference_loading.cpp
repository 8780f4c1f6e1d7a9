/*
 * Entering a conference and its last-read pointer, with the progress lines the caller sees around
 * the message-base calls. LoadConference hands the count that OpenConference returns on to
 * PositionAtLastRead, so opening must come first. UpdateLastRead checks against the open
 * conference's LastRead in CurrentConferenceInfo before it saves. ListLastMessages walks
 * ConferenceList and re-reads both numbers of each entry before printing them.
 */
#include "session/conference_loading.h"

#include "msgbase/conferences.h"
#include "terminal/prompts.h"
#include "terminal/terminal.h"
#include "util/text.h"

namespace session {

// Nothing is sent or opened once the session has ended; "Done!" follows each step on the same
// line.
void LoadConference(int number) {
  if (terminal::Term.SessionEnded) return;
  terminal::SendText("Loading message base...");
  std::int32_t count = msgbase::OpenConference(number);
  terminal::SendLine("Done!");
  terminal::SendText("Searching for last message read (LMR)...");
  msgbase::PositionAtLastRead(count);
  terminal::SendText("Done!");
}

void UpdateLastRead(std::int32_t highestRead) {
  const msgbase::CurrentConferenceState& cur = msgbase::CurrentConferenceInfo;
  // Only forward moves are saved: with LastRead 120, a highestRead of 118 or 120 returns here
  // without a prompt, save or notice.
  if (highestRead <= cur.LastRead) return;
  terminal::PromptArea();
  // When SaveLastRead reports false, no notice is shown, though PromptArea has already run.
  if (!msgbase::SaveLastRead(highestRead)) return;
  terminal::ShowNotice("Updating Conference#" + util::FormatThousands(cur.Number) + " LRM to " +
                           util::FormatThousands(highestRead),
                       1);
}

void ListLastMessages() {
  for (msgbase::ConferenceEntry& entry : msgbase::ConferenceList) {
    msgbase::ReadLastMessageNumber(entry);
    terminal::SendLine("Last message in conference #" + util::FormatThousands(entry.Number) +
                       " is message number " + util::FormatThousands(entry.LastMessageNumber));
    msgbase::ReadEntryLastRead(entry);
    terminal::SendLine("     --- LMR  = " + util::FormatThousands(entry.LastRead));
  }
}

}  // namespace session
