// The program's message box: the kit's template box, whose icon is one of three image controls
// of the template ("img_icon_information", "img_icon_question", "img_icon_exclamation") shown
// in place of "msgicon".
#pragma once

#include "soui/SMessageBoxImpl.h"

class BSMessageBox : public SOUI::SMessageBoxImpl {
 public:
  BSMessageBox() = default;

  // Hides "msgicon" and shows the image of the style's icon bits, hiding the other two; false,
  // changing nothing, when the template has no "msgicon".
  BOOL SelectIcon(UINT type) override;
};
