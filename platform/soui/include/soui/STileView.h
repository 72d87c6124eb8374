// A tile view: items of the template's "itemWidth" and "itemHeight", as many to a row as fit,
// the rows centred in the view's width.
#pragma once

#include "SItemViewBase.h"

namespace SOUI {

class STileView : public SItemViewBase {
  SOUI_CLASS_NAME(STileView, SItemViewBase, u"tileview")
 protected:
  int Columns() const override;
  int ItemWidth() const override;
  int RowIndent() const override;
};

}  // namespace SOUI
