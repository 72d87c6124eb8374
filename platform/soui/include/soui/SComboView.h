// A combo box whose drop-down is a list view (with its own adapter). A click on the box opens or
// closes the list; choosing an item fires the selection-change event and closes the list. The
// box's text is the program's to set. Layout:
//   <comboview name="..." dropHeight="200"><liststyle><template itemHeight="30">...</template></liststyle></comboview>
#pragma once

#include "SListView.h"

namespace SOUI {

class SComboView : public SWindow {
  SOUI_CLASS_NAME(SComboView, SWindow, u"comboview")
 public:
  SComboView();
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

 private:
  bool OnListSelChanged(EventLVSelChanged* args);
  SListView* list_;
};

}  // namespace SOUI
