// A tile view: items of the template's "itemWidth" and "itemHeight", as many to a row as fit.
#pragma once

#include "SItemViewBase.h"

namespace SOUI {

class STileView : public SItemViewBase {
  SOUI_CLASS_NAME(STileView, SItemViewBase, u"tileview")
 protected:
  int Columns() const override;
  int ItemWidth() const override;
};

}  // namespace SOUI
