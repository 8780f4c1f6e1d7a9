// The quote box: a paged list of the answered message's lines where the
// caller marks those to quote; the same list picks a tagline from the
// caller's tagline file. Both work on the quote store (quote_store.h).
#pragma once

#include <string>

namespace writer {

// Boxed quoting (true) or the plain initials prefix, as last chosen.
extern bool QuoteBoxMode;
// The tagline the tag selection picked (at most 50 characters).
extern std::string ChosenTagline;

inline constexpr std::size_t QuoteWidth = 70;
inline constexpr std::size_t QuoteBuildLimit = 255;

// Fill the store from the loaded message text, reflowed into lines of at
// most 70 characters (a long line's rest runs on into the next), marks
// clear.
void WrapLinesForQuote();
// Fill the store with one line per message line, cut to 70 characters.
void CopyLinesForQuote();
// Mark lines to quote; nothing when the store is empty.
void RunQuoteBox(int targetConference);
// Pick a line of the caller's tagline file as ChosenTagline; nothing when
// the file is missing or empty.
void SelectTagline();
// The caller's taglines into the quote store, for picking one; the store is
// left as it was when his tagline file cannot be read.
void LoadTaglines();

}  // namespace writer
