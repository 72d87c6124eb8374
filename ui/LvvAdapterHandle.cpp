/*
 * Gives list adapters one place to turn item-panel events into virtual calls with the item's
 * index. BindItemView builds a panel's children and subscribes its click, double-click,
 * right-click, hover and leave events once per panel, then calls OnBindItem. Each event handler
 * finds the sending panel, reads its item index and calls the matching overridable operation. A
 * click first asks OnItemChildClick whether the child under the point lets it count as an item
 * click. The owner's selection-changing event is vetoed when it would leave no item selected.
 */
#include "LvvAdapterHandle.h"

#include <winuser.h>

namespace {

// The item panel that sent an item-panel event, or null for any other sender.
SOUI::SItemPanel* PanelOf(SOUI::EventArgs* args) {
  // The sender is cast first and then checked by class name before it is used as a panel.
  auto* sender = static_cast<SOUI::SWindow*>(args->sender);
  if (!sender || !sender->IsClass(SOUI::SItemPanel::GetClassName())) return nullptr;
  return static_cast<SOUI::SItemPanel*>(sender);
}

}  // namespace

template <class Event>
bool LvvAdapterHandle::RelayAt(Event* args, void (LvvAdapterHandle::*operation)(int, SOUI::SItemPanel*, const POINT&)) {
  SOUI::SItemPanel* panel = PanelOf(args);
  if (!panel) return false;
  (this->*operation)(panel->GetItemIndex(), panel, args->pt);
  return true;
}

LvvAdapterHandle::LvvAdapterHandle(SOUI::SItemViewBase* owner) : m_owner(owner) {
  // The owner's subscription is made once, at construction.
  if (m_owner) m_owner->subscribeEvent(&LvvAdapterHandle::OnSelChanging, this);
}

void LvvAdapterHandle::BindItemView(int position, SOUI::SItemPanel* pItem, pugi::xml_node xmlTemplate) {
  // Panels are reused, so the five panel events are subscribed only when the children are first
  // built, once per panel.
  if (pItem->GetChildren().empty()) {
    pItem->CreateChildren(xmlTemplate);
    pItem->subscribeEvent(&LvvAdapterHandle::OnPanelClick, this);
    pItem->subscribeEvent(&LvvAdapterHandle::OnPanelDbClick, this);
    pItem->subscribeEvent(&LvvAdapterHandle::OnPanelRClick, this);
    pItem->subscribeEvent(&LvvAdapterHandle::OnPanelHover, this);
    pItem->subscribeEvent(&LvvAdapterHandle::OnPanelLeave, this);
  }
  // OnBindItem runs at every bind, for new and reused panels alike.
  OnBindItem(position, pItem);
}

void LvvAdapterHandle::OnBindItem(int, SOUI::SItemPanel*) {}
void LvvAdapterHandle::OnItemClick(int, SOUI::SItemPanel*, const POINT&) {}
void LvvAdapterHandle::OnItemDbClick(int, SOUI::SItemPanel*, const POINT&) {}
void LvvAdapterHandle::OnItemRClick(int, SOUI::SItemPanel*, const POINT&) {}
void LvvAdapterHandle::OnItemHover(int, SOUI::SItemPanel*, const POINT&) {}
void LvvAdapterHandle::OnItemLeave(int, SOUI::SItemPanel*) {}
bool LvvAdapterHandle::OnItemChildClick(int, const std::u16string&) { return true; }

bool LvvAdapterHandle::OnPanelClick(SOUI::EventItemPanelClick* args) {
  SOUI::SItemPanel* panel = PanelOf(args);
  if (!panel) return false;
  int index = panel->GetItemIndex();
  // The click point is hit-tested to find the child under it.
  SOUI::SWindow* child = panel->SwndFromPoint(SOUI::CPoint(args->pt.x, args->pt.y));
  // A child that refuses the click stops the event's bubbling and skips OnItemClick; if
  // OnItemChildClick returns false for "del", a click on "del" is no item click. A click on the
  // panel itself, or where no child is found, is always an item click.
  if (child && child != panel && !OnItemChildClick(index, child->GetName())) {
    args->bubbleUp = FALSE;
    return true;
  }
  OnItemClick(index, panel, args->pt);
  return true;
}

bool LvvAdapterHandle::OnPanelDbClick(SOUI::EventItemPanelDbclick* args) {
  return RelayAt(args, &LvvAdapterHandle::OnItemDbClick);
}

bool LvvAdapterHandle::OnPanelRClick(SOUI::EventItemPanelRclick* args) {
  return RelayAt(args, &LvvAdapterHandle::OnItemRClick);
}

bool LvvAdapterHandle::OnPanelHover(SOUI::EventItemPanelHover* args) {
  return RelayAt(args, &LvvAdapterHandle::OnItemHover);
}

bool LvvAdapterHandle::OnPanelLeave(SOUI::EventItemPanelLeave* args) {
  SOUI::SItemPanel* panel = PanelOf(args);
  if (!panel) return false;
  OnItemLeave(panel->GetItemIndex(), panel);
  return true;
}

bool LvvAdapterHandle::OnSelChanging(SOUI::EventLVSelChanging* args) {
  args->bubbleUp = FALSE;
  // Only a change to no selection is cancelled; every other change goes through, and the event
  // stops bubbling either way.
  if (args->iNewSel == -1) args->bCancel = TRUE;
  return true;
}
