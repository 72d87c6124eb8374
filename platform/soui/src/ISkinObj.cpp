/*
 * Parses skin attributes and paints an image list. The image holds states_ equal frames side by
 * side, or stacked when vertical. Draw cuts out one frame and draws it as a nine-patch split by
 * the margins.
 */
#include "soui/ISkinObj.h"

#include "SLayout.h"
#include "soui/SApplication.h"

namespace SOUI {

HRESULT SSkinObjBase::SetAttribute(const std::u16string& name, const std::u16string& value, BOOL) {
  if (name == u"name") {
    name_ = value;
  } else if (name == u"states") {
    // Counts below 1 become 1, so Draw never divides by zero.
    states_ = StrToInt(value) > 0 ? StrToInt(value) : 1;
  } else {
    return S_FALSE;
  }
  return S_OK;
}

HRESULT SSkinImgList::SetAttribute(const std::u16string& name, const std::u16string& value, BOOL loading) {
  bool on = !value.empty() && value != u"0";
  if (name == u"src") {
    if (SApplication* app = SApplication::getSingletonPtr()) image_.Attach(app->LoadImage(value));
  } else if (name == u"vertical") {
    vertical_ = on;
  } else if (name == u"tile") {
    tile_ = on;
  } else if (name == u"margin") {
    margin_ = SLayout::FourInts(value);
  } else {
    // Names the list does not know fall through to name and states. The base returns S_FALSE for
    // any others.
    return SSkinObjBase::SetAttribute(name, value, loading);
  }
  return S_OK;
}

void SSkinImgList::Draw(IRenderTarget* target, const RECT& rect, int state) {
  if (!target || !image_) return;
  // An out-of-range state draws the first frame.
  if (state < 0 || state >= states_) state = 0;
  LONG width = vertical_ ? image_->Width() : image_->Width() / states_;
  LONG height = vertical_ ? image_->Height() / states_ : image_->Height();
  LONG left = vertical_ ? 0 : width * state, top = vertical_ ? height * state : 0;
  RECT m = margin_;
  // Margins that leave no middle in the frame, or that exceed the target, are dropped. Example: a
  // 30 pixel wide frame with left and right margins of 15 falls back to one plain stretch.
  if (m.left + m.right >= width || m.top + m.bottom >= height ||
      m.left + m.right > rect.right - rect.left || m.top + m.bottom > rect.bottom - rect.top)
    m = RECT{0, 0, 0, 0};
  // Three columns by three rows; without margins only the middle one has a size.
  const LONG sourceX[4] = {left, left + m.left, left + width - m.right, left + width};
  const LONG sourceY[4] = {top, top + m.top, top + height - m.bottom, top + height};
  const LONG destX[4] = {rect.left, rect.left + m.left, rect.right - m.right, rect.right};
  const LONG destY[4] = {rect.top, rect.top + m.top, rect.bottom - m.bottom, rect.bottom};
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) {
      RECT source{sourceX[column], sourceY[row], sourceX[column + 1], sourceY[row + 1]};
      RECT dest{destX[column], destY[row], destX[column + 1], destY[row + 1]};
      // Only the centre cell may tile. Corners map one to one, because the source and destination
      // corner sizes both equal the margins.
      target->DrawBitmapPart(dest, image_, source, 255, tile_ && row == 1 && column == 1);
    }
}

}  // namespace SOUI
