// Places a window's children: by their "pos" (absolute layout), or one after another when the
// parent's "layout" is "hbox" or "vbox".
//   pos="l,t,r,b"    each a number from the parent's left or top, a negative number from its
//                    right or bottom, and for r and b "@n" for a width or height of n;
//   pos="x,y"        the size then comes from "size";
//   size="w,h"       numbers, -1 for the content's size, -2 for the parent's;
//   weight="n"       a share of the room a box layout leaves over;
//   extend="l,t,r,b" margins in a box layout;
//   layout_gravity   "center", "right" or "bottom": where a child sits across a box layout.
// A child with neither pos nor size fills its parent.
#pragma once

#include "soui/SWindow.h"

namespace SOUI {

class SLayout {
 public:
  static void Arrange(SWindow& parent, IRenderTarget* measure);
  // The size that "size" (or "width" and "height") asks for, with -1 and -2 resolved.
  static CSize RequestedSize(SWindow& child, const CSize& room, IRenderTarget* measure);
  // Four integers from "a,b,c,d" (margins, padding); missing ones are 0.
  static RECT FourInts(const std::u16string& text);

 private:
  static CRect Absolute(SWindow& child, const CRect& parent, IRenderTarget* measure);
  static void Box(SWindow& parent, bool horizontal, IRenderTarget* measure);
};

}  // namespace SOUI
