// A combo box whose drop-down is a list view (with its own adapter). A click on the box opens or
// closes the list; choosing an item fires the selection-change event and closes the list. On a
// display the list drops down in a popup window of its own under the box (a press outside or
// Escape closes it). The box's text is the program's to set; an arrow at its right shows that
// it drops down. The list is "dropHeight" high and as wide as the box, or "dropWidth" where that
// is wider. Layout:
//   <comboview name="..." dropHeight="200" dropWidth="180"><liststyle><template itemHeight="30">...</template></liststyle></comboview>
#pragma once

#include <memory>

#include "SListView.h"

namespace SOUI {

class SComboPopup;

class SComboView : public SWindow {
  SOUI_CLASS_NAME(SComboView, SWindow, u"comboview")
 public:
  SComboView();
  ~SComboView() override;
  SListView* GetListView() const { return list_; }
  int GetCurSel() const { return list_->GetSel(); }
  BOOL SetCurSel(int index) { return list_->SetSel(index); }
  void DropDown();
  void CloseUp();
  bool IsDroppedDown() const { return list_->IsVisible() != FALSE; }

  BOOL InitFromXml(pugi::xml_node node) override;
  void UpdateChildrenPosition() override;

 protected:
  void OnClick() override;
  // The text beside the arrow, and the arrow in the text's colour.
  void DrawContent(IRenderTarget* target, const CRect& rect) override;

 private:
  bool OnListSelChanged(EventLVSelChanged* args);
  int DropHeight() const;
  int DropWidth() const;
  SListView* list_;
  std::unique_ptr<SComboPopup> popup_;
};

}  // namespace SOUI
