/*
 * A virtualized item view. An adapter supplies the item count and binds data into item panels, and
 * panels exist only for the rows inside the visible area: shown_ maps an item index to its panel,
 * and panels that scroll out wait in spare_ for reuse. Adapter notifications mark panels stale.
 * UpdateChildrenPosition then recycles, creates and rebinds panels and moves each one to ItemRect.
 * Items sit in a grid of Columns() per row and scroll vertically by scroll_ pixels. The view draws
 * and drives its own scroll bar, and ProcessSwndMessage routes keys, the wheel and bar mouse
 * messages.
 */
#include "soui/SItemViewBase.h"

#include <algorithm>

#include "soui/SApplication.h"
#include "soui/SHostWnd.h"
#include "soui/SLog.h"

namespace SOUI {
namespace {
constexpr int kDefaultItemHeight = 30;
// Width of the scroll bar strip along the right edge; half of it is the thumb's corner radius.
constexpr int kBarWidth = 8;
// Smallest thumb height, so a very long list still leaves a thumb large enough to grab.
constexpr int kMinThumb = 24;
// Translucent black fills for the track, the idle thumb and the thumb while it is dragged.
constexpr COLORREF kTrack = RGBA(0, 0, 0, 0x18);
constexpr COLORREF kThumb = RGBA(0, 0, 0, 0x60);
constexpr COLORREF kThumbDragged = RGBA(0, 0, 0, 0x90);
}

SItemViewBase::SItemViewBase() {
  GetEventSet()->addEvent(EventLVSelChanging::EventID, EventLVSelChanging::GetClassName());
  GetEventSet()->addEvent(EventLVSelChanged::EventID, EventLVSelChanged::GetClassName());
}

SItemViewBase::~SItemViewBase() {
  // The view unregisters before its panels are deleted, so the adapter keeps no pointer to a view
  // that is going away.
  if (adapter_) adapter_->unregisterDataSetObserver(this);
  DropPanels();
}

// Deletes every panel, shown or spare, and forgets all stale marks; no panel pointer may be used
// after this.
void SItemViewBase::DropPanels() {
  for (auto& [index, panel] : shown_) delete panel;
  for (SItemPanel* panel : spare_) delete panel;
  shown_.clear();
  spare_.clear();
  stale_.clear();
}

BOOL SItemViewBase::InitFromXml(pugi::xml_node node) {
  SWindow::InitFromXml(node);
  // The template is reset first so a repeated init does not append a second template;
  // template_.first_child() is the only one read anywhere.
  template_.reset();
  pugi::xml_node item = node.child("template");
  const char* source = item.attribute("src").value();
  // With an absent or empty src the inline template node is copied if it exists, and otherwise the
  // template stays empty.
  if (!*source) {
    if (item) template_.append_copy(item);
    return TRUE;
  }
  // The template from a layout of its own ("LAYOUT:me_game"), whose root is the template.
  pugi::xml_document layout;
  SApplication* app = SApplication::getSingletonPtr();
  // The named layout must load and have a template child at its root; otherwise an error is logged
  // and the template stays empty, though init still succeeds.
  if (app && app->LoadXmlDocument(layout, S_CA2W(source, CP_UTF8)) && layout.child("template"))
    template_.append_copy(layout.child("template"));
  else
    SLOGFMTE("the item template %s cannot be loaded", source);
  return TRUE;
}

int SItemViewBase::ItemHeight() const {
  // The template's itemHeight wins; a missing or non-positive value falls back to the view's own
  // itemHeight attribute, then to 30.
  int height = template_.first_child().attribute("itemHeight").as_int();
  if (height <= 0) height = StrToInt(GetAttribute(u"itemHeight"));
  return height > 0 ? height : kDefaultItemHeight;
}

// Example: with 3 columns, width 100 and height 30, index 7 is in column 1 and row 2, so left is
// rect_.left + indent + 100 and top is rect_.top + 60 - scroll_.
CRect SItemViewBase::ItemRect(int index) const {
  int columns = std::max(1, Columns());
  int width = ItemWidth(), height = ItemHeight();
  LONG left = rect_.left + RowIndent() + (index % columns) * width;
  LONG top = rect_.top + (index / columns) * height - scroll_;
  return CRect(left, top, left + width, top + height);
}

// Switching adapters drops every panel and clears the selection and the scroll. The new adapter
// then prepares itself from the template root before the relayout rebuilds the panels.
BOOL SItemViewBase::SetAdapter(ILvAdapter* adapter) {
  if (adapter_) adapter_->unregisterDataSetObserver(this);
  DropPanels();
  adapter_ = adapter;
  sel_ = -1;
  scroll_ = 0;
  if (adapter_) {
    adapter_->registerDataSetObserver(this);
    adapter_->InitByTemplate(template_.first_child());
  }
  RequestLayout();
  return TRUE;
}

BOOL SItemViewBase::SetSel(int index, BOOL notify) {
  int count = adapter_ ? adapter_->GetItemCount() : 0;
  // Valid indexes run from -1 (no selection) to count-1; an out-of-range index or the current
  // selection returns FALSE and fires no event.
  if (index >= count || index < -1 || index == sel_) return FALSE;
  int old = sel_;
  if (notify) {
    SStackEvent<EventLVSelChanging> changing(this);
    changing.iOldSel = old;
    changing.iNewSel = index;
    FireEvent(changing);
    // A handler of the changing event can veto the change with bCancel, which leaves sel_
    // untouched.
    if (changing.bCancel) return FALSE;
  }
  sel_ = index;
  Invalidate();
  if (notify) {
    SStackEvent<EventLVSelChanged> changed(this);
    changed.iOldSel = old;
    changed.iNewSel = index;
    FireEvent(changed);
  }
  return TRUE;
}

int SItemViewBase::ContentHeight() const {
  int count = adapter_ ? adapter_->GetItemCount() : 0;
  int columns = std::max(1, Columns());
  // Rows round up: 7 items in 3 columns make 3 rows, so the content is 3 * ItemHeight.
  return (count + columns - 1) / columns * ItemHeight();
}

void SItemViewBase::ClampScroll() {
  // Keeps scroll_ within 0 to content minus view height; content shorter than the view pins it at
  // 0.
  scroll_ = std::clamp(scroll_, 0, std::max(0, ContentHeight() - static_cast<int>(rect_.Height())));
}

void SItemViewBase::SetScrollPos(int pixels) {
  scroll_ = pixels;
  ClampScroll();
  // The view relays out after the clamp so panels for the newly visible rows get bound.
  RequestLayout();
  Invalidate();
}

bool SItemViewBase::ScrollBar(CRect& track, CRect& thumb) const {
  int content = ContentHeight(), height = rect_.Height();
  // No bar appears when everything fits or the view has no height, and callers read false as "not
  // scrollable".
  if (content <= height || height <= 0) return false;
  track = CRect(rect_.right - kBarWidth, rect_.top, rect_.right, rect_.bottom);
  // The thumb height is the visible fraction of the track, at least kMinThumb and at most the
  // track: height 300 and content 900 give 100. The 64-bit product avoids overflow.
  int thumbHeight = std::min(height, std::max(kMinThumb, static_cast<int>(static_cast<long long>(height) * height / content)));
  // The thumb offset maps scroll_ over the range content - height onto the free track: scroll 300
  // of 600 with 200 pixels free gives 100. The divisor is positive because content > height here.
  int top = static_cast<int>(static_cast<long long>(height - thumbHeight) * scroll_ / (content - height));
  thumb = CRect(track.left, rect_.top + top, track.right, rect_.top + top + thumbHeight);
  return true;
}

int SItemViewBase::ScrollBarRoom() const {
  CRect track, thumb;
  // The items must leave this much width for the bar: kBarWidth while the bar shows, else 0.
  return ScrollBar(track, thumb) ? kBarWidth : 0;
}

BOOL SItemViewBase::OnScrollBarMouse(UINT message, WPARAM wParam, const CPoint& point) {
  CRect track, thumb;
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // A press outside the track is not the bar's, so it is returned unhandled for normal click
      // handling.
      if (!ScrollBar(track, thumb) || !track.PtInRect(point)) return FALSE;
      barPressed_ = true;
      if (thumb.PtInRect(point)) {
        draggingThumb_ = true;
        dragFromY_ = point.y;
        // The press point and scroll are recorded so a move is measured from the start of the
        // drag, not added up step by step.
        dragFromScroll_ = scroll_;
      } else {
        // A press on the track above or below the thumb pages by one view height in that
        // direction.
        SetScrollPos(scroll_ + (point.y < thumb.top ? -1 : 1) * static_cast<int>(rect_.Height()));
      }
      return TRUE;
    case WM_MOUSEMOVE:
      // A move counts only while a thumb drag is active and the left button is still down.
      if (!draggingThumb_ || !(wParam & MK_LBUTTON) || !ScrollBar(track, thumb)) return FALSE;
      {
        // The thumb follows the pointer: its travel spans the whole scroll range.
        int travel = track.Height() - thumb.Height();
        int range = ContentHeight() - static_cast<int>(rect_.Height());
        // Example: with travel 200 and range 600, dragging 50 pixels down from scroll 100 asks for
        // 250, which SetScrollPos then clamps.
        if (travel > 0) SetScrollPos(dragFromScroll_ + static_cast<int>((point.y - dragFromY_) * static_cast<long long>(range) / travel));
      }
      return TRUE;
    case WM_LBUTTONUP:
      // A release is claimed only when the press began on the bar; it clears both flags and
      // repaints the thumb in its idle colour.
      if (!barPressed_) return FALSE;
      barPressed_ = draggingThumb_ = false;
      Invalidate();
      return TRUE;
    default:
      return FALSE;
  }
}

void SItemViewBase::EnsureVisible(int index) {
  // The host layout is brought up to date first so rect_ matches the view's current size.
  if (SHostWnd* host = GetHostWnd()) host->UpdateLayout();
  int height = ItemHeight();
  // The row top is in content coordinates: index 7 with 3 columns and height 30 is row 2, so top
  // is 60.
  int top = index / std::max(1, Columns()) * height;
  // The view scrolls up just enough to show the row's top, or down until the row's bottom meets
  // the view's bottom.
  if (top < scroll_) scroll_ = top;
  if (top + height > scroll_ + rect_.Height()) scroll_ = top + height - static_cast<int>(rect_.Height());
  ClampScroll();
  RequestLayout();
}

SItemPanel* SItemViewBase::GetItemPanel(int index) {
  // The layout is brought up to date first so shown_ matches the current scroll; an item not on
  // screen gives null.
  if (SHostWnd* host = GetHostWnd()) host->UpdateLayout();
  auto found = shown_.find(index);
  return found == shown_.end() ? nullptr : found->second;
}

void SItemViewBase::onChanged() {
  // A whole data-set change rebinds every shown panel at the next layout, not at once.
  allStale_ = true;
  RequestLayout();
}

void SItemViewBase::OnItemChanged(int position) {
  // Only a shown item needs rebinding; an off-screen item is bound when it scrolls in.
  if (shown_.count(position)) stale_.push_back(position);
  RequestLayout();
}

void SItemViewBase::UpdateChildrenPosition() {
  SWindow::UpdateChildrenPosition();
  // A hidden view binds nothing; it catches up when it is shown and laid out again.
  if (!IsVisible(TRUE)) return;
  int count = adapter_ ? adapter_->GetItemCount() : 0;
  // A selection past the end after the data shrinks is dropped.
  if (sel_ >= count) sel_ = -1;
  ClampScroll();
  int columns = std::max(1, Columns()), height = ItemHeight();
  // Rows that touch the view are in range: first is the first item of the top row, and last is one
  // past the last item of the row cut off at the bottom. Example: height 30, 2 columns, scroll 45
  // and view 100 give first 2 and last (174/30)*2 = 10, capped at count.
  int first = scroll_ / height * columns;
  int last = std::min(count, (scroll_ + static_cast<int>(rect_.Height()) + height - 1) / height * columns);
  // An empty view shows no panels.
  if (rect_.IsRectEmpty()) last = first;

  for (auto it = shown_.begin(); it != shown_.end();) {
    // Panels that leave the range go to spare_ for reuse rather than being deleted.
    if (it->first < first || it->first >= last) {
      spare_.push_back(it->second);
      it = shown_.erase(it);
    } else {
      ++it;
    }
  }
  std::vector<int> toBind;
  for (int index = first; index < last; ++index) {
    if (shown_.count(index)) {
      // A panel already shown is rebound only when it is marked stale, singly or all at once.
      bool stale = allStale_ || std::find(stale_.begin(), stale_.end(), index) != stale_.end();
      if (stale) toBind.push_back(index);
      continue;
    }
    SItemPanel* panel;
    // A spare panel is reused first. Only when none is left is a new one made, given the template
    // root's attributes and handed to Adopt.
    if (!spare_.empty()) {
      panel = spare_.back();
      spare_.pop_back();
    } else {
      panel = new SItemPanel;
      for (auto attribute : template_.first_child().attributes())
        panel->SetAttribute(S_CA2W(attribute.name(), CP_UTF8), S_CA2W(attribute.value(), CP_UTF8), TRUE);
      Adopt(panel, this);
    }
    shown_[index] = panel;
    toBind.push_back(index);
  }
  // Every stale item in range is now in toBind, and stale items out of range have no panel, so all
  // marks can go.
  allStale_ = false;
  stale_.clear();
  for (int index : toBind) {
    SItemPanel* panel = shown_[index];
    // The panel gets its index before the adapter binds data into it.
    panel->SetItemIndex(index);
    // With no adapter the count is 0, so toBind is empty, and adapter_ is therefore non-null here.
    adapter_->BindItemView(index, panel, template_.first_child());
  }
  // Every shown panel moves, rebound or not, since scroll_ may have changed.
  for (auto& [index, panel] : shown_) panel->Move(ItemRect(index));
}

SWindow* SItemViewBase::SwndFromPoint(const CPoint& point) {
  if (!IsVisible() || !rect_.PtInRect(point)) return nullptr;
  // The bar lies over the items' right edge.
  CRect track, thumb;
  // The bar is tested before the panels, so a press on it reaches the view's own bar handling.
  if (ScrollBar(track, thumb) && track.PtInRect(point)) return this;
  for (auto& [index, panel] : shown_)
    if (panel->GetWindowRect().PtInRect(point)) return panel->SwndFromPoint(point);
  return SWindow::SwndFromPoint(point);
}

// The view takes focus only when it has at least one item.
bool SItemViewBase::IsFocusable() const { return adapter_ && adapter_->GetItemCount() > 0; }

BOOL SItemViewBase::OnKey(WPARAM key) {
  int count = adapter_ ? adapter_->GetItemCount() : 0;
  if (count == 0) return FALSE;
  if (key == VK_RETURN || key == VK_SPACE) {
    // Enter or Space with nothing selected is swallowed and does nothing.
    if (sel_ < 0) return TRUE;
    EnsureVisible(sel_);
    // The handlers may end the dialog or rebuild the view: nothing is used after the press.
    if (SItemPanel* panel = GetItemPanel(sel_)) panel->Press();
    return TRUE;
  }
  int columns = std::max(1, Columns());
  int next;
  switch (key) {
    case VK_LEFT: next = sel_ - 1; break;
    case VK_RIGHT: next = sel_ + 1; break;
    // Up and down move by a whole row of Columns() items.
    case VK_UP: next = sel_ - columns; break;
    case VK_DOWN: next = sel_ + columns; break;
    case VK_HOME: next = 0; break;
    case VK_END: next = count - 1; break;
    default: return FALSE;
  }
  // Nothing selected yet: any move starts at the first item.
  next = sel_ < 0 ? 0 : std::clamp(next, 0, count - 1);
  SetSel(next);
  // sel_ is used rather than next because a changing handler may have vetoed the move.
  EnsureVisible(sel_);
  Invalidate();
  return TRUE;
}

// The mark frames the selected item while it is shown, else the view.
CRect SItemViewBase::GetFocusMarkRect() {
  auto found = shown_.find(sel_);
  if (found == shown_.end()) return SWindow::GetFocusMarkRect();
  CRect mark = found->second->GetWindowRect();
  // The mark is inset by 3 pixels so it sits inside the item's frame.
  mark.DeflateRect(3, 3, 3, 3);
  return mark;
}

bool SItemViewBase::IsFocusMarkOverLight() const {
  auto found = shown_.find(sel_);
  // While the selection is shown, its panel decides whether the mark is drawn over a light
  // background.
  return found == shown_.end() ? SWindow::IsFocusMarkOverLight() : found->second->IsFocusMarkOverLight();
}

BOOL SItemViewBase::ProcessSwndMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  result = 0;
  if (message == WM_KEYDOWN) return OnKey(wParam);
  if (message == WM_MOUSEWHEEL) {
    CRect track, thumb;
    if (!ScrollBar(track, thumb)) return FALSE;  // nothing to scroll: a parent may
    // One notch scrolls one row in a grid or three in a single-column list, never more than one
    // view height.
    int rows = Columns() > 1 ? 1 : 3;
    int step = std::min(rows * ItemHeight(), static_cast<int>(rect_.Height()));
    // Example: one notch up (delta 120) in a list of 30-pixel rows gives step 90, so scroll_ drops
    // by 90.
    SetScrollPos(scroll_ - GET_WHEEL_DELTA_WPARAM(wParam) * step / WHEEL_DELTA);
    result = TRUE;  // taken: no parent scrolls as well
    return TRUE;
  }
  // Scroll bar mouse messages are consumed here before any click falls through to the selection.
  if (OnScrollBarMouse(message, wParam, CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)))) return TRUE;
  // A click beside every item asks for no selection.
  if (message == WM_LBUTTONUP) SetSel(-1);
  return FALSE;
}

void SItemViewBase::OnPaint(IRenderTarget* target) {
  SWindow::OnPaint(target);
  // The view paints the panels itself and then the bar, so the bar stays over the items' right
  // edge.
  for (auto& [index, panel] : shown_) panel->Paint(target);
  CRect track, thumb;
  if (!ScrollBar(track, thumb)) return;
  target->FillRect(track, kTrack);
  target->FillRoundRect(thumb, kBarWidth / 2, draggingThumb_ ? kThumbDragged : kThumb);
}

}  // namespace SOUI
