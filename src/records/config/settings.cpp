#include "config/settings.h"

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

}  // namespace config
