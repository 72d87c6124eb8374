#include "soui/SComboView.h"

#include <algorithm>

#include "SComboPopup.h"
#include "soui/SHostWnd.h"

namespace SOUI {
namespace {
constexpr int kDefaultDropHeight = 200;
// The arrow's room at the box's right edge and the arrow's half width.
constexpr int kArrowRoom = 18;
constexpr int kArrowHalf = 4;
}  // namespace

SComboView::SComboView() : list_(new SListView) {
  GetEventSet()->addEvent(EventCBSelChange::EventID, EventCBSelChange::GetClassName());
  list_->SetVisible(FALSE);
  list_->SetAttribute(u"display", u"0");
  InsertChild(list_);
  list_->subscribeEvent(&SComboView::OnListSelChanged, this);
}

SComboView::~SComboView() {
  // The list goes with the combo, wherever it is shown.
  if (popup_) popup_->Close(list_);
}

BOOL SComboView::InitFromXml(pugi::xml_node node) {
  // The box's own attributes and text; its one child element styles the list.
  SObjectImpl<IObject>::InitFromXml(node);
  if (const char* text = node.text().get(); *text) SWindow::SetWindowText(S_CA2W(text, CP_UTF8));
  if (pugi::xml_node style = node.child("liststyle")) list_->InitFromXml(style);
  return TRUE;
}

void SComboView::UpdateChildrenPosition() {
  // Below the box; a drop-down on a display lays the list out in its own window.
  if (list_->GetParent() == this)
    list_->Move(CRect(rect_.left, rect_.bottom, rect_.left + DropWidth(), rect_.bottom + DropHeight()));
}

int SComboView::DropHeight() const {
  int height = StrToInt(GetAttribute(u"dropHeight"));
  return height > 0 ? height : kDefaultDropHeight;
}

int SComboView::DropWidth() const {
  return std::max(static_cast<int>(rect_.Width()), StrToInt(GetAttribute(u"dropWidth")));
}

void SComboView::DropDown() {
  SHostWnd* host = GetHostWnd();
  if (host && host->IsOnScreen()) {
    RECT place{};
    ::GetWindowRect(host->m_hWnd, &place);
    CRect box = GetWindowRect();
    RECT screen{place.left + box.left, place.top + box.bottom, place.left + box.left + DropWidth(),
                place.top + box.bottom + DropHeight()};
    if (!popup_) popup_ = std::make_unique<SComboPopup>(*this);
    if (popup_->OpenWith(list_, host->m_hWnd, screen)) return;
    popup_->Close(list_);
  }
  list_->SetVisible(TRUE, TRUE);
  RequestLayout();
}

void SComboView::CloseUp() {
  if (popup_) popup_->Close(list_);
  list_->SetVisible(FALSE, TRUE);
}

void SComboView::DrawContent(IRenderTarget* target, const CRect& rect) {
  CRect text = rect;
  text.right = std::max(text.left, text.right - kArrowRoom);
  SWindow::DrawContent(target, text);
  // A chevron pointing down, centred in its room.
  POINT tip{rect.right - kArrowRoom / 2 - 2, (rect.top + rect.bottom) / 2 + kArrowHalf / 2};
  COLORREF color = GetTextColor();
  target->DrawLine(POINT{tip.x - kArrowHalf, tip.y - kArrowHalf}, tip, 1, color);
  target->DrawLine(tip, POINT{tip.x + kArrowHalf, tip.y - kArrowHalf}, 1, color);
}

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
