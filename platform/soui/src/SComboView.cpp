#include "soui/SComboView.h"

namespace SOUI {
namespace {
constexpr int kDefaultDropHeight = 200;
}

SComboView::SComboView() : list_(new SListView) {
  GetEventSet()->addEvent(EventCBSelChange::EventID, EventCBSelChange::GetClassName());
  list_->SetVisible(FALSE);
  list_->SetAttribute(u"display", u"0");
  InsertChild(list_);
  list_->subscribeEvent(&SComboView::OnListSelChanged, this);
}

BOOL SComboView::InitFromXml(pugi::xml_node node) {
  // The box's own attributes and text; its one child element styles the list.
  SObjectImpl<IObject>::InitFromXml(node);
  if (const char* text = node.text().get(); *text) SWindow::SetWindowText(S_CA2W(text, CP_UTF8));
  if (pugi::xml_node style = node.child("liststyle")) list_->InitFromXml(style);
  return TRUE;
}

void SComboView::UpdateChildrenPosition() {
  int height = StrToInt(GetAttribute(u"dropHeight"));
  list_->Move(CRect(rect_.left, rect_.bottom, rect_.right, rect_.bottom + (height > 0 ? height : kDefaultDropHeight)));
}

void SComboView::DropDown() {
  list_->SetVisible(TRUE, TRUE);
  RequestLayout();
}

void SComboView::CloseUp() { list_->SetVisible(FALSE, TRUE); }

void SComboView::OnClick() {
  if (IsDroppedDown())
    CloseUp();
  else
    DropDown();
}

bool SComboView::OnListSelChanged(EventLVSelChanged* args) {
  SStackEvent<EventCBSelChange> change(this);
  change.nCurSel = args->iNewSel;
  FireEvent(change);
  CloseUp();
  return true;
}

}  // namespace SOUI
