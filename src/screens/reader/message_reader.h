// The message reader: one message at a time on a fixed screen, paged 13
// lines at a time, moving through the current conference, or along the
// caller's reading queue from conference to conference.
//
// Rows: 1 title bar; 2-6 header fields (details or the command legend in
// columns 40-80); 7 time line and notices; 8-9 screen frame; 10-23 the
// text; 24 the page line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace reader {

struct ReaderState {
  std::int32_t VisitMaximum = 0;  // highest message number loaded this visit
  bool RouteView = false;         // route information instead of the text
  bool Redisplay = false;
  std::int32_t PersonalTotal = 0;  // messages in the list the personal reader walks
  // Reading by thread in this visit: messages are read out of their order,
  // so the last-read pointer moves only past what was read without a gap.
  bool ByThread = false;
  std::vector<bool> Read;          // the records read this visit (from 0)
  std::vector<std::int32_t> Walk;  // reading new by thread: the records to read (from 1)
  std::size_t WalkAt = 0;
};

extern ReaderState Reader;

// request in: 1 = open the index first, 2 = the conference by thread
// first (nothing chosen there: back at once). Out: 1 = the caller asked
// for another conference.
void ReadMessages(bool queueMode, int& request);
void DrawReaderFrame(bool personal);
void ShowMessageHeader(std::int32_t position, bool personal);
void ShowTextPage(std::int32_t page);
void ViewMessageRaw();
// Returns false (and says so) when the file cannot be written.
bool SaveMessageToFile(const std::string& name);
// The sysop's "S": ask, and save the shown message to a file.
void SaveCommand();
// "T": a tagline typed in a box, added to the caller's tagline file.
void BorrowTagline();
// Write CurrentHeader back at `position` when a message is there (never a
// header without its index entry); false when there is none.
bool WriteShownHeader(std::int32_t position);

// "PAGE 1 of 2" for a page and a loaded line count.
std::string PageText(std::int32_t page, std::size_t lineCount);

}  // namespace reader
