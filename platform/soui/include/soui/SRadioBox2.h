// The radio-button variant the layouts use for tabs and categories.
#pragma once

#include "SRadioBox.h"

namespace SOUI {

class SRadioBox2 : public SRadioBox {
  SOUI_CLASS_NAME(SRadioBox2, SRadioBox, u"radio2")
};

}  // namespace SOUI
