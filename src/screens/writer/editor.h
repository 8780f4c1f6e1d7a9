// The full-screen editor: one DOS text file in a 17-line window, for callers
// on plain ANSI terminals (every command has a control-key form, the cursor
// keys' ANSI sequences are decoded) and for the sysop's PC keys.
#pragma once

#include <cstdint>
#include <string>

#include "msgbase/records.h"

namespace writer {

// Mode byte of RunEditor: what is edited, and on return whether the caller
// asked for another quote segment.
inline constexpr std::uint8_t PlainFileMode = 0, NewMessageMode = 1, ReplyMode = 2;
inline constexpr std::uint8_t AnotherQuoteSegment = 1;

// Set by a caller that wants the 49-column wrap (the tagline list) just
// before RunEditor, which takes it and clears it.
extern bool NarrowMode;
void ClearNarrowMode();

// Edit the file. The header is shown (To, From, Subject, conference; "FILE"
// for conference 0). The mode byte goes in as PlainFileMode, NewMessageMode
// or ReplyMode and comes back 0, or AnotherQuoteSegment.
void RunEditor(const msgbase::MessageHeader& header, const std::string& fileName, std::uint8_t& mode);

}  // namespace writer
