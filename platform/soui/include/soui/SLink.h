// A text link: a click fires its command event.
#pragma once

#include "SWindow.h"

namespace SOUI {

class SLink : public SWindow {
  SOUI_CLASS_NAME(SLink, SWindow, u"link")
 protected:
  void OnClick() override { FireCommand(); }
};

}  // namespace SOUI
