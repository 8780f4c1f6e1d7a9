// Message entry: the dialogue that turns a caller's wish to write into a
// stored message: conference, addressee, sender, subject and flags; the
// text work file; quoting and editing as often as wanted; a tagline; the
// host's text segments with identification lines; storing; and for a reply
// the offer to delete the answered message.
#pragma once

#include <cstdint>
#include <string>

#include "msgbase/records.h"

namespace writer {

// A new message, or a reply to header record `repliedPosition` of the
// current conference (the reader's current message).
// `drawReaderFrame` draws the reader's frame again after the conference
// list has covered the screen (the reader's own, passed in by whoever calls).
void EnterMessage(bool reply, std::int32_t repliedPosition, void (*drawReaderFrame)(bool personal));

// The work files of this node, in the work directory.
std::string TextWorkFileName();
// Whether the message's text file holds anything of the caller's: a line
// that is not blank and not one of VOREK's own notices.
bool HasCallersText(const std::string& textFile);
std::string SegmentWorkFileName();
// Move the work file of a message that could not be stored to a name of its
// own in the work directory (node, caller, conference, time), never over
// another file; the name it has now, "" when it is not there at all.
std::string KeepUnstoredText(const std::string& workFile, int conference);
// A message the caller stored: his count of messages left and his last
// post, and the highest numbers the menu and the conference list show.
void CountStoredMessage(std::int16_t conference, std::int32_t number);

// Create the text work file with its notice lines; for a reply, fill the
// quote store from the answered message. Returns the DOS error.
int CreateTextWorkFile(const msgbase::MessageHeader& header, bool reply);
// Append the marked quote lines (marks cleared) in the chosen quoting form;
// `replied` is the answered message.
void AppendQuotes(const msgbase::MessageHeader& replied);
// The quoting forms, one line each (without the line end).
std::string PlainQuoteLine(const std::string& from, const std::string& line);
std::string BoxTopLine(const std::string& from, const std::string& dateTime);
std::string BoxLine(const std::string& line);
std::string BoxBottomLine();
// The subject a reply starts with.
std::string ReplySubject(const std::string& subject);
// The identification line closing every message.
std::string IdentificationLine(const std::string& tagline);
// Pack the text work file and the closing lines into the segment work file,
// then delete the text work file. Returns the DOS error of reading the
// text work file (0 on success).
int BuildSegmentFile(const std::string& textFile, const std::string& segmentFile, const std::string& tagline);

}  // namespace writer
