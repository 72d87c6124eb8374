#include "soui/ISkinObj.h"

#include "soui/SApplication.h"

namespace SOUI {

HRESULT SSkinObjBase::SetAttribute(const std::u16string& name, const std::u16string& value, BOOL) {
  if (name == u"name") {
    name_ = value;
  } else if (name == u"states") {
    states_ = StrToInt(value) > 0 ? StrToInt(value) : 1;
  } else {
    return S_FALSE;
  }
  return S_OK;
}

HRESULT SSkinImgList::SetAttribute(const std::u16string& name, const std::u16string& value, BOOL loading) {
  if (name != u"src") return SSkinObjBase::SetAttribute(name, value, loading);
  if (SApplication* app = SApplication::getSingletonPtr()) image_.Attach(app->LoadImage(value));
  return S_OK;
}

void SSkinImgList::Draw(IRenderTarget* target, const RECT& rect, int state) {
  if (target && image_) target->DrawBitmap(rect, image_, 255);
}

}  // namespace SOUI
