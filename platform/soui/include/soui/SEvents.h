// The kit's own events, fired by its controls.
#pragma once

#include <winuser.h>

#include "EventArgs.h"

namespace SOUI {

// Each id is the EventID its event class carries, which SEventSet's templated subscribeEvent looks
// the event up by; an event set keeps only the first registration of an id, so ids must stay
// distinct.
enum {
  EVT_LBUTTONUP = 8108,
  EVT_CMD = 10000,
  EVT_ITEMPANEL_CLICK = 10007,
  EVT_ITEMPANEL_DBCLICK = 10008,
  EVT_ITEMPANEL_RCLICK = 10009,
  EVT_ITEMPANEL_HOVER = 10010,
  EVT_ITEMPANEL_LEAVE = 10011,
  EVT_LV_SELCHANGING = 15100,
  EVT_LV_SELCHANGED = 15101,
  EVT_TAB_SELCHANGING = 15200,
  EVT_TAB_SELCHANGED = 15201,
  EVT_RE_NOTIFY = 16000,
  EVT_CB_SELCHANGE = 19000,
};

class EventCmd : public TplEventArgs<EventCmd> {
  SOUI_EVENT_NAME(EVT_CMD, u"on_command")
  using TplEventArgs::TplEventArgs;
};

// The mouse position is in the host window's coordinates.
class EventLButtonUp : public TplEventArgs<EventLButtonUp> {
  SOUI_EVENT_NAME(EVT_LBUTTONUP, u"on_mouse_lbutton_up")
  using TplEventArgs::TplEventArgs;
  POINT pt{};
};

// Mouse actions on an item panel of a list or tile view; the sender is the panel.
template <class T, int Id>
class TplItemPanelEvent : public TplEventArgs<T> {
 public:
  // Gives each panel event the EventID that subscribeEvent reads: a handler bool
  // (T::*)(EventItemPanelHover*) subscribes under EVT_ITEMPANEL_HOVER with no id written out.
  enum { EventID = Id };
  using TplEventArgs<T>::TplEventArgs;
  // In host-window coordinates, as SItemPanel fires it; zero until the firing code sets it.
  POINT pt{};
};

// Each panel event names itself as T and passes its own id, so the five share one layout and
// differ only in id and name.
class EventItemPanelClick : public TplItemPanelEvent<EventItemPanelClick, EVT_ITEMPANEL_CLICK> {
 public:
  static LPCWSTR GetClassName() { return u"on_itempanel_click"; }
  using TplItemPanelEvent::TplItemPanelEvent;
};
class EventItemPanelDbclick : public TplItemPanelEvent<EventItemPanelDbclick, EVT_ITEMPANEL_DBCLICK> {
 public:
  static LPCWSTR GetClassName() { return u"on_itempanel_dbclick"; }
  using TplItemPanelEvent::TplItemPanelEvent;
};
class EventItemPanelRclick : public TplItemPanelEvent<EventItemPanelRclick, EVT_ITEMPANEL_RCLICK> {
 public:
  static LPCWSTR GetClassName() { return u"on_itempanel_rclick"; }
  using TplItemPanelEvent::TplItemPanelEvent;
};
class EventItemPanelHover : public TplItemPanelEvent<EventItemPanelHover, EVT_ITEMPANEL_HOVER> {
 public:
  static LPCWSTR GetClassName() { return u"on_itempanel_hover"; }
  using TplItemPanelEvent::TplItemPanelEvent;
};
class EventItemPanelLeave : public TplItemPanelEvent<EventItemPanelLeave, EVT_ITEMPANEL_LEAVE> {
 public:
  static LPCWSTR GetClassName() { return u"on_itempanel_leave"; }
  using TplItemPanelEvent::TplItemPanelEvent;
};

// Setting bCancel keeps the old selection.
class EventLVSelChanging : public TplEventArgs<EventLVSelChanging> {
  SOUI_EVENT_NAME(EVT_LV_SELCHANGING, u"on_listview_select_changing")
  using TplEventArgs::TplEventArgs;
  // -1 means no item, as SItemViewBase's selection starts: a first click on item 3 carries iOldSel
  // -1 and iNewSel 3.
  int iOldSel = -1;
  int iNewSel = -1;
  // A handler sets it to TRUE to veto; SetSel then returns FALSE and no changed event follows.
  BOOL bCancel = FALSE;
};

class EventLVSelChanged : public TplEventArgs<EventLVSelChanged> {
  SOUI_EVENT_NAME(EVT_LV_SELCHANGED, u"on_listview_select_changed")
  using TplEventArgs::TplEventArgs;
  int iOldSel = -1;
  int iNewSel = -1;
};

class EventTabSelChanging : public TplEventArgs<EventTabSelChanging> {
  SOUI_EVENT_NAME(EVT_TAB_SELCHANGING, u"on_tab_sel_changing")
  using TplEventArgs::TplEventArgs;
  // Plain ints despite the u prefix; -1 stands for no tab.
  int uOldSel = -1;
  int uNewSel = -1;
  // TRUE from a handler keeps the current tab.
  BOOL bCancel = FALSE;
};

class EventTabSelChanged : public TplEventArgs<EventTabSelChanged> {
  SOUI_EVENT_NAME(EVT_TAB_SELCHANGED, u"on_tab_sel_changed")
  using TplEventArgs::TplEventArgs;
  int uOldSel = -1;
  int uNewSel = -1;
};

// iNotify is the edit notification code (EN_CHANGE when the text changed).
class EventRENotify : public TplEventArgs<EventRENotify> {
  SOUI_EVENT_NAME(EVT_RE_NOTIFY, u"on_richedit_notify")
  using TplEventArgs::TplEventArgs;
  int iNotify = 0;
  void* pv = nullptr;
};

class EventCBSelChange : public TplEventArgs<EventCBSelChange> {
  SOUI_EVENT_NAME(EVT_CB_SELCHANGE, u"on_combobox_sel_change")
  using TplEventArgs::TplEventArgs;
  // -1 until the firing code sets the new selection.
  int nCurSel = -1;
};

}  // namespace SOUI
