// Skins: named images (or drawing rules) that windows draw their states with.
#pragma once

#include "CAutoRefPtr.h"
#include "IRender.h"
#include "SObject.h"

namespace SOUI {

struct ISkinObj : IObjRef, IObject {
  virtual void Draw(IRenderTarget* target, const RECT& rect, int state) = 0;
  virtual int GetStates() const = 0;
};

class SSkinObjBase : public TObjRefImpl<SObjectImpl<ISkinObj>> {
 public:
  static LPCWSTR GetClassName() { return u"skinobj"; }
  static int GetClassType() { return OT_SKIN; }
  BOOL IsClass(LPCWSTR name) const override { return StrCompare(name, GetClassName()) == 0; }
  LPCWSTR GetObjectClass() const override { return GetClassName(); }
  int GetObjectType() const override { return GetClassType(); }
  LPCWSTR GetName() const override { return name_.c_str(); }
  HRESULT SetAttribute(const std::u16string& name, const std::u16string& value, BOOL loading) override;
  int GetStates() const override { return states_; }
  void Draw(IRenderTarget*, const RECT&, int) override {}

 protected:
  ~SSkinObjBase() override = default;
  std::u16string name_;
  int states_ = 1;
};

// An image holding `states` pictures side by side (or stacked with vertical="1"), one per state
// of the window: normal, hover, pushed, disabled; a state the image lacks is drawn as normal.
// The picture is stretched over the window, or tiled with tile="1"; with margin="l,t,r,b" its
// edges keep their size and only the middle stretches (a nine-patch frame).
class SSkinImgList : public SSkinObjBase {
  SOUI_CLASS_NAME(SSkinImgList, SSkinObjBase, u"imglist")
 public:
  HRESULT SetAttribute(const std::u16string& name, const std::u16string& value, BOOL loading) override;
  void Draw(IRenderTarget* target, const RECT& rect, int state) override;
  IBitmap* GetImage() const { return image_; }

 private:
  CAutoRefPtr<IBitmap> image_;
  bool vertical_ = false;
  bool tile_ = false;
  RECT margin_{0, 0, 0, 0};
};

// The scroll-bar skin of the layouts; scroll bars draw nothing yet.
class SSkinVScrollbar : public SSkinObjBase {
  SOUI_CLASS_NAME(SSkinVScrollbar, SSkinObjBase, u"vscrollbar")
};

// An animation's pictures: an image list whose states are its frames, played by the window
// that shows it (SAnimatedWindow).
class SSkinGif : public SSkinImgList {
  SOUI_CLASS_NAME(SSkinGif, SSkinImgList, u"gif")
};

}  // namespace SOUI
