// A top-level host window: a native window whose root is the window tree of a layout
//   <SOUI size="640,480" ...><root ...>windows</root></SOUI>
// It routes the mouse and the keyboard to the windows under them and passes the events they do
// not handle to its event map, HandleEvent. On a display, a control's "tip" shows near the
// pointer once the pointer rested on the control; it goes when the pointer leaves the control
// or a button or key is pressed, and comes back only after the pointer left the control.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "CAutoRefPtr.h"
#include "CSimpleWnd.h"
#include "SWindow.h"

namespace SOUI {

class SItemPanel;
class STipWnd;
class SXWindow;

class SHostWnd : public SWindow, public CSimpleWnd {
  SOUI_CLASS_NAME(SHostWnd, SWindow, u"hostwnd")
 public:
  // How the native window behaves on a display.
  enum class NativeKind {
    kWindow,  // a top-level window: it takes the keyboard when it appears and when clicked
    kPopup,   // a menu or drop-down: override-redirect, it holds the pointer and the keyboard while open
    kTip,     // a tooltip: override-redirect, it takes no input
  };

  // `layoutResId` names the layout, "LAYOUT:XML_MAINWND" for one.
  explicit SHostWnd(const std::u16string& layoutResId = u"");
  ~SHostWnd() override;

  // Creates the native window and its windows from the layout; null when the layout is missing.
  // A size of 0 takes the layout's.
  HWND Create(HWND owner = nullptr, int x = 0, int y = 0, int width = 0, int height = 0);
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  // The event map: events of the windows that their own handlers left. TRUE when consumed.
  virtual BOOL HandleEvent(EventArgs* args);
  // Shows the window; there is no animation without a display.
  void AnimateHostWindow(DWORD time, DWORD flags);
  SHostWnd* AsHost() override { return this; }
  // The layout it was built on, "LAYOUT:XML_MAINWND" for one; empty for a window built from a
  // node (the message box).
  const std::u16string& GetLayoutResId() const { return layoutResId_; }

  // Lays the windows out now when something changed since the last time.
  void UpdateLayout();
  void MarkLayoutDirty();
  // Paints the window tree once the queued messages are handled.
  void InvalidateHost();
  IRenderTarget* GetMeasureTarget();
  SWindow* GetFocus() const { return focus_; }
  // Moves the keyboard focus to a window of this host that takes it, or takes it away (null).
  void SetFocus(SWindow* window);
  // Tab and Shift+Tab: the next (or previous) shown, enabled window that takes the focus, in
  // the order of the layout, round to the first again. The buttons of the caption are left
  // out, as a system caption's buttons are.
  void CycleFocus(bool backwards);
  // Focus marks show once the keyboard has moved the focus in this window: a window used only
  // with the mouse shows none, as on Windows.
  bool ShowsFocusMarks() const { return focusMarks_; }
  // The button Enter clicks when the focused control does not take Enter itself, in place of
  // the one with the default command's id; null goes back to that one. A dialog whose layout
  // has no button of that id chooses its own this way.
  void SetDefaultButton(SWindow* button);
  // Whether Enter clicks that button now (it is the default one, shown and enabled, and the
  // focused control does not take Enter itself): it shows a mark of its own, so that the user
  // sees what Enter will do.
  bool IsEnterButton(const SWindow* window) const;
  // Whether a press there moves the window: inside the caption rectangle (the layout's
  // "caption" attribute, "left,top,right,bottom" with negative right and bottom counted from the
  // far edges; the top 32 pixels when the layout gives none) and over no control (only plain
  // windows, texts and pictures under the mouse).
  bool IsCaptionAt(const CPoint& point);
  // Whether the window is on a display now (animations run only then).
  bool IsOnScreen() const { return xwindow_ != nullptr; }
  void OnWindowGone(SWindow* window);
  // The window and everything below it leave this host (moved to another).
  void OnSubtreeLeaving(SWindow* top);

  // The window manager's close: the layout's close button is clicked where it has one that can
  // be, so that the window ends as its own button ends it; WM_CLOSE otherwise.
  void CloseFromWindowManager();
  // The host windows of this thread whose native windows exist, oldest first.
  static std::vector<SHostWnd*> GetHostWindows();

 protected:
  // A layout node to build from in place of the named resource (the message-box template).
  void SetLayoutXml(pugi::xml_node node);
  // The command Enter gives: the button with this id is clicked.
  virtual int GetDefaultCommandId() const { return IDOK; }
  // Keys the focused control does not get: Tab, and Enter unless a button or an item view
  // holds the focus. TRUE when taken. Tab and the arrows show the focus marks from then on.
  virtual BOOL OnHostKey(WPARAM key);
  virtual NativeKind GetNativeKind() const { return NativeKind::kWindow; }

 private:
  BOOL LoadLayout();
  // Enter's command: the default button is clicked; FALSE when it cannot be.
  BOOL PressDefaultButton();
  // The layout's caption rectangle, in the window's coordinates.
  CRect CaptionRect() const;
  // The X window while shown on a display.
  void ShowNative(bool show);
  void OnMouse(UINT message, WPARAM wParam, const CPoint& point);
  void OnWheel(WPARAM wParam, CPoint screenPoint);
  // The hovered control and item panel are left.
  void LeaveHover(const CPoint& point);
  // The pointer moved to the point over `hit`: the tip's wait starts again, or the tip goes.
  void TrackTip(SWindow* hit, const CPoint& point);
  void ShowTip();
  // With `untilLeft`, no tip for the control until the pointer left it (a press or a key).
  void HideTip(bool untilLeft);
  static SItemPanel* PanelOf(SWindow* window);

  std::u16string layoutResId_;
  pugi::xml_document layoutXml_;
  SWindow* focus_ = nullptr;
  SWindow* defaultButton_ = nullptr;
  SWindow* capture_ = nullptr;
  SWindow* hover_ = nullptr;
  SItemPanel* hoverPanel_ = nullptr;
  SWindow* tipFor_ = nullptr;  // the control the pointer rests on, whose tip shows or will
  bool tipDone_ = false;        // pressed since the pointer came: no tip until it leaves
  CPoint tipPoint_;
  int tipTimer_ = 0;
  std::unique_ptr<STipWnd> tip_;
  bool layoutDirty_ = true;
  bool layingOut_ = false;
  bool paintPending_ = false;
  bool focusMarks_ = false;
  CAutoRefPtr<IRenderTarget> measure_;
  std::unique_ptr<SXWindow> xwindow_;
};

}  // namespace SOUI
