// A GIF player a layout may place; it shows its skin still until a renderer plays it.
#pragma once

#include "SWindow.h"

namespace SOUI {

class SGifPlayer : public SWindow {
  SOUI_CLASS_NAME(SGifPlayer, SWindow, u"gifplayer")
};

}  // namespace SOUI
