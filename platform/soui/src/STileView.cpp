/*
 * Lays tiles in rows of equal-width columns, centred in the view's rect.
 */
#include "soui/STileView.h"

#include <algorithm>

namespace SOUI {
namespace {
constexpr int kDefaultItemWidth = 100;
}

int STileView::ItemWidth() const {
  // Taken from the template's first child, else from the view's own attribute, else 100.
  int width = template_.first_child().attribute("itemWidth").as_int();
  if (width <= 0) width = StrToInt(GetAttribute(u"itemWidth"));
  return width > 0 ? width : kDefaultItemWidth;
}

// Example: width 350 with items of 100 gives 3 columns and indent (350 - 300) / 2 = 25; a view
// narrower than one item gets indent 0.
int STileView::RowIndent() const { return std::max(0, static_cast<int>(rect_.Width()) - Columns() * ItemWidth()) / 2; }

int STileView::Columns() const { return std::max(1, static_cast<int>(rect_.Width()) / ItemWidth()); }

}  // namespace SOUI
