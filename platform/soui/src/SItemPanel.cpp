/*
 * An item panel is one row or cell of an item view. It registers the five mouse events it can
 * raise and turns mouse messages into those events. It counts as selected when its index equals
 * the parent view's selection. A left-button release also tells the parent view which item was
 * clicked, and only then fires the click event. Press simulates that release from the keyboard.
 */
#include "soui/SItemPanel.h"

#include "soui/SItemViewBase.h"

namespace SOUI {

SItemPanel::SItemPanel() {
  SEventSet* events = GetEventSet();
  events->addEvent(EventItemPanelClick::EventID, EventItemPanelClick::GetClassName());
  events->addEvent(EventItemPanelDbclick::EventID, EventItemPanelDbclick::GetClassName());
  events->addEvent(EventItemPanelRclick::EventID, EventItemPanelRclick::GetClassName());
  events->addEvent(EventItemPanelHover::EventID, EventItemPanelHover::GetClassName());
  events->addEvent(EventItemPanelLeave::EventID, EventItemPanelLeave::GetClassName());
}

bool SItemPanel::IsSelected() const {
  // The parent is taken to be an SItemViewBase; with no parent the panel is never selected.
  auto* view = static_cast<SItemViewBase*>(GetParent());
  return view && view->GetSel() == index_;
}

namespace {
template <class E>
void FirePanelEvent(SItemPanel& panel, const CPoint& point) {
  // The event is built on the stack with the panel as sender and carries the point of the mouse
  // message.
  SStackEvent<E> event(&panel);
  event.pt = point;
  panel.FireEvent(event);
}
}  // namespace

void SItemPanel::Press() {
  CRect rect = GetWindowRect();
  // The point is one pixel in from the top-left corner, so it lies inside the panel's own window
  // rect.
  OnPanelMouse(WM_LBUTTONUP, CPoint(rect.left + 1, rect.top + 1));
}

void SItemPanel::OnPanelMouse(UINT message, const CPoint& point) {
  switch (message) {
    case WM_LBUTTONUP:
      // The view records the click before any handler of the click event runs.
      if (auto* view = static_cast<SItemViewBase*>(GetParent())) view->OnItemClicked(index_);
      FirePanelEvent<EventItemPanelClick>(*this, point);
      break;
    case WM_LBUTTONDBLCLK:
      FirePanelEvent<EventItemPanelDbclick>(*this, point);
      break;
    case WM_RBUTTONUP:
      FirePanelEvent<EventItemPanelRclick>(*this, point);
      break;
    case WM_MOUSEMOVE:
      FirePanelEvent<EventItemPanelHover>(*this, point);
      break;
    case WM_MOUSELEAVE:
      FirePanelEvent<EventItemPanelLeave>(*this, point);
      break;
    default:
      break;
  }
}

}  // namespace SOUI
