// Pieces the conference lists share: the flag columns of a conference row,
// and the ">" that marks the current row of a paged list.
#pragma once

#include <cstdint>
#include <string>

namespace conferences {

// Row i of a page starting at entry `top` (screen row i - top + 2), cleared,
// in the main colour: its letter, the name padded to 40 and "[nn]".
void SendConferenceRowStart(std::int32_t i, std::int32_t top, const std::string& name, int number);

// "NET-RT "/"NET    " (high colour) or "Local  ", then "Alias Use ",
// "Read-Only ", "Public    " or "Priv/Pub  "; back to the main colour.
void SendConferenceFlags(bool netmail, bool route, bool alias, bool readOnly, bool publicOnly);

// Draw ">" at column 2 of the current entry's row (rows from 2, the page
// starting at entry `top`), blanking the old mark when it is on the page.
void MoveListMark(std::int32_t& mark, std::int32_t current, std::int32_t top, std::int32_t rows);

// "1 of 2" for a page top and a message count.
std::string IndexPageText(std::int32_t top, std::int32_t count);

}  // namespace conferences
