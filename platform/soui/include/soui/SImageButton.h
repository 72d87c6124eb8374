// A button drawn from its skin.
#pragma once

#include "SButton.h"

namespace SOUI {

class SImageButton : public SButton {
  SOUI_CLASS_NAME(SImageButton, SButton, u"imgbtn")
};

}  // namespace SOUI
