// A check box: a click toggles it, then fires its command event.
#pragma once

#include "SWindow.h"

namespace SOUI {

class SCheckBox : public SWindow {
  SOUI_CLASS_NAME(SCheckBox, SWindow, u"check")
 protected:
  void OnClick() override {
    SetCheck(!IsChecked());
    FireCommand();
  }
};

}  // namespace SOUI
