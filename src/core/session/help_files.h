// Help files <common>\<id>.HLP: plain lines with the colour bytes of display
// text; a line "\x01SYSOP-ONLY\x02" starts a part only sysops see.
#pragma once

#include <string>

namespace session {

inline constexpr const char* SysopMarker = "\x01SYSOP-ONLY\x02";

void ShowHelpFile(const std::string& id);

}  // namespace session
