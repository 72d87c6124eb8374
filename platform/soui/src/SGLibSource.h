// GLib's default main context as a source of the UI thread's loop: the web engine's views, its
// connection to its own processes and its X connection are GLib sources, and they run on the
// UI thread inside the kit's loop (modal loops included), each poll of the loop watching their
// descriptors too.
#pragma once

#include "soui/SMessageLoop.h"

namespace SOUI::glibsource {

// Makes the calling thread the owner of GLib's default context and has the loop iterate it.
// Once per thread; later calls do nothing.
void Attach(SMessageLoop& loop);

}  // namespace SOUI::glibsource
