// A list view: one item per row, rows as high as the template's "itemHeight" and as wide as the
// view beside its scroll bar.
#pragma once

#include "SItemViewBase.h"

namespace SOUI {

class SListView : public SItemViewBase {
  SOUI_CLASS_NAME(SListView, SItemViewBase, u"listview")
 protected:
  int Columns() const override { return 1; }
  int ItemWidth() const override { return rect_.Width() - ScrollBarRoom(); }
};

}  // namespace SOUI
