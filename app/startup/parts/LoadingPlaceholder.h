// The loading window until the real one joins: the loading layout, closed by its close button
// or WM_CLOSE. It never receives the catalogue, so its result stays -1 and no main window opens.
#pragma once

#include "soui/SHostWnd.h"

class CLoadingPlaceholder : public SOUI::SHostWnd {
 public:
  CLoadingPlaceholder() : SHostWnd(u"LAYOUT:XML_Loading") {}
  int GetResult() const { return -1; }

  BOOL HandleEvent(SOUI::EventArgs* args) override;
};
