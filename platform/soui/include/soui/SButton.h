// A push button: a click fires its command event.
#pragma once

#include "SWindow.h"

namespace SOUI {

class SButton : public SWindow {
  SOUI_CLASS_NAME(SButton, SWindow, u"button")
 protected:
  void OnClick() override { FireCommand(); }
};

}  // namespace SOUI
