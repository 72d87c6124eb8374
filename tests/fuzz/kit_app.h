// The kit as start-up sets it up, headless, for the targets that feed the kit's readers: the
// application with its renderer and image decoder, the web engine beside the targets, and a skin
// folder of the run's own searched before the program's skin. The run's own holds the layouts
// "LAYOUT:fuzz_layout" (layout.xml, rewritten by the layout target) and "LAYOUT:fuzz_window" (a
// small window for the automation target, whose combo box lists kComboItems items).
#pragma once

#include <string>

namespace SOUI {
class SHostWnd;
}

namespace fuzzsupport {

constexpr int kComboItems = 3;

// Made on the first call; the application lives for the process's life.
void StartKit();

// Gives the combo box of "LAYOUT:fuzz_window" its kComboItems items, as a dialog fills its own.
void FillCombo(SOUI::SHostWnd& window);

// The skin folder's file that "LAYOUT:fuzz_layout" names.
std::string FuzzLayoutPath();

}  // namespace fuzzsupport
