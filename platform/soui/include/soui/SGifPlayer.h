// A GIF player a layout may place: plays the pictures of its skin (an image list or a "gif"
// skin of several states) while shown.
#pragma once

#include "SAnimatedWindow.h"

namespace SOUI {

class SGifPlayer : public SAnimatedWindow {
  SOUI_CLASS_NAME(SGifPlayer, SWindow, u"gifplayer")
};

}  // namespace SOUI
