// The tray icon a layout may place; there is no tray on this system, so it keeps its attributes
// and says once in the trace log that no icon is shown.
#pragma once

#include "SWindow.h"

namespace SOUI {

class SShellNotifyIcon : public SWindow {
  SOUI_CLASS_NAME(SShellNotifyIcon, SWindow, u"shellnotifyicon")
 public:
  BOOL InitFromXml(pugi::xml_node node) override;
};

}  // namespace SOUI
