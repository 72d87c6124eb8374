// The look of check and radio boxes that the layout gives no skin: a square (or a round) mark at
// the left, filled while checked, and the text beside it. With a skin the skin is the look and
// only the text is drawn over it.
#pragma once

#include "IRender.h"
#include "SRect.h"

namespace SOUI {

class SWindow;

void DrawCheckMark(IRenderTarget* target, SWindow& box, const CRect& rect, bool round);
// Where the box's focus mark goes: around its text, clear of the drawn mark.
CRect CheckLabelFrame(SWindow& box, const CRect& rect);

}  // namespace SOUI
