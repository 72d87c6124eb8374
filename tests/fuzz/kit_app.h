// The kit as start-up sets it up, headless, for the targets that feed the kit's readers: the
// application with its renderer and image decoder, and a skin folder of the run's own beside the
// real skin, which holds the layouts "LAYOUT:fuzz_layout" (layout.xml, rewritten by the layout
// target) and "LAYOUT:fuzz_window" (a small window for the automation target).
#pragma once

#include <string>

namespace fuzzsupport {

// Made on the first call; the application lives for the process's life.
void StartKit();

// The skin folder's file that "LAYOUT:fuzz_layout" names.
std::string FuzzLayoutPath();

}  // namespace fuzzsupport
