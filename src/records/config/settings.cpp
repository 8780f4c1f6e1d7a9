/*
 * Holds the node's single settings record and two helpers over it: a fixed palette for callers
 * without full colour, and the offline-mail packet id taken from qwk.bbsid or site.code.
 */
#include "config/settings.h"

#include <cctype>

namespace config {

SettingsRecord Settings;

void UseMonochromePalette() {
  Settings.ColorMain = 7;
  Settings.ColorHigh = 15;
  Settings.ColorProb = 15;
  Settings.ColorSpec = 15;
  Settings.ColorText = 7;
  Settings.ColorBack1 = 7;
  Settings.ColorBack2 = 7;
  Settings.ColorBack3 = 7;
  Settings.ColorFore1 = 0;
  Settings.ColorFore2 = 0;
}

std::string QwkBbsId() {
  std::string id;
  // site.code is used only when qwk.bbsid is empty; for example, "my-bbs 1" keeps m, y, b, b, s
  // and 1 and gives "MYBBS1".
  for (char c : Settings.QwkBbsId.empty() ? Settings.SiteCode : Settings.QwkBbsId)
    if (std::isalnum(static_cast<unsigned char>(c)) && id.size() < 8)
      id += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return id.empty() ? "VOREK" : id;
}

}  // namespace config
