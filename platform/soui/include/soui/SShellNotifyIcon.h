// The tray icon a layout may place; there is no tray on this system, so it only keeps its
// attributes.
#pragma once

#include "SWindow.h"

namespace SOUI {

class SShellNotifyIcon : public SWindow {
  SOUI_CLASS_NAME(SShellNotifyIcon, SWindow, u"shellnotifyicon")
};

}  // namespace SOUI
