// What list views and tile views share: an adapter, the item template, a selection that the
// selection-changing event may veto, and panels for the shown items only. Panels of items
// scrolled out of sight are kept for reuse, and a data change binds the shown panels again, so
// a catalogue of thousands of items costs what the shown ones cost. When the items are taller
// than the view, a scroll bar is painted over its right edge: the wheel scrolls (three rows of a
// list, one row of tiles per notch), the thumb drags, a press beside it turns a page. A view
// with items takes the focus: the arrows move the selection (a row of tiles up and down), Home
// and End go to the first and last item, and Enter or Space presses the selected item as a
// click on it would; its focus mark frames the selected item.
#pragma once

#include <map>
#include <vector>

#include "CAutoRefPtr.h"
#include "ILvAdapter.h"
#include "SItemPanel.h"
#include "SWindow.h"

namespace SOUI {

class SItemViewBase : public SWindow, protected ILvDataSetObserver {
 public:
  SItemViewBase();
  ~SItemViewBase() override;

  // The view takes its own reference; null removes the adapter.
  BOOL SetAdapter(ILvAdapter* adapter);
  ILvAdapter* GetAdapter() const { return adapter_; }

  int GetSel() const { return sel_; }
  // Fires the selection-changing event (a handler may cancel) and, when it stands, the changed
  // event. FALSE when the selection stays as it was.
  BOOL SetSel(int index, BOOL notify = TRUE);

  // Scrolls so that the item is shown.
  void EnsureVisible(int index);
  int GetScrollPos() const { return scroll_; }
  void SetScrollPos(int pixels);
  // The panel of a shown item, or null.
  SItemPanel* GetItemPanel(int index);

  // The item template is the "template" child, or the root of the layout its "src" names
  // (<template src="LAYOUT:me_game"/>).
  BOOL InitFromXml(pugi::xml_node node) override;
  SWindow* SwndFromPoint(const CPoint& point) override;
  void UpdateChildrenPosition() override;

  // From an item panel: the item was clicked.
  void OnItemClicked(int index) { SetSel(index); }
  bool IsFocusable() const override;
  bool IsFocusMarkOverLight() const override;

 protected:
  virtual int Columns() const = 0;
  virtual int ItemWidth() const = 0;
  // How far the rows begin right of the view's left edge.
  virtual int RowIndent() const { return 0; }
  // The width the scroll bar takes at the right edge, 0 while everything fits.
  int ScrollBarRoom() const;
  int ItemHeight() const;
  CRect ItemRect(int index) const;
  BOOL ProcessSwndMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  void OnPaint(IRenderTarget* target) override;
  CRect GetFocusMarkRect() override;

  void onChanged() override;
  void onInvalidated() override { onChanged(); }
  void OnItemChanged(int position) override;

  pugi::xml_document template_;

 private:
  void ClampScroll();
  void DropPanels();
  int ContentHeight() const;
  // The scroll bar's track and thumb; false when everything fits and there is no bar.
  bool ScrollBar(CRect& track, CRect& thumb) const;
  // TRUE when the mouse message was the scroll bar's.
  BOOL OnScrollBarMouse(UINT message, WPARAM wParam, const CPoint& point);
  // TRUE when the key was the view's: a move of the selection or a press of the selected item.
  BOOL OnKey(WPARAM key);

  CAutoRefPtr<ILvAdapter> adapter_;
  std::map<int, SItemPanel*> shown_;
  std::vector<SItemPanel*> spare_;
  std::vector<int> stale_;  // shown items to bind again at the next layout
  bool allStale_ = false;
  int sel_ = -1;
  int scroll_ = 0;
  // A press on the bar: the thumb dragged from the point and scroll position it began at.
  bool barPressed_ = false;
  bool draggingThumb_ = false;
  LONG dragFromY_ = 0;
  int dragFromScroll_ = 0;
};

}  // namespace SOUI
