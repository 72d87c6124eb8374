/*
 * A top-level host window that owns a tree of SWindow children, builds it from layout XML on
 * WM_CREATE, and routes native messages to those children. It keeps the host-wide pointers for
 * hover, capture, focus, the default button and the tooltip, and clears them when a window or a
 * subtree goes away. Layout is lazy: MarkLayoutDirty sets a flag, and UpdateLayout runs before
 * painting, hit testing and focus cycling. Repaints are merged into one posted WM_PAINT. Each
 * thread lists its hosts, so an owned window can find its owner's X window.
 */
#include "soui/SHostWnd.h"

#include <algorithm>
#include <functional>

#include "SLayout.h"
#include "STipWnd.h"
#include "SXDisplay.h"
#include "SXWindow.h"
#include "soui/SApplication.h"
#include "soui/SControlClick.h"
#include "soui/SItemPanel.h"
#include "soui/SLog.h"
#include "soui/SMessageLoop.h"

namespace SOUI {
namespace {
// Used when neither the Create call nor the size, width or height attributes give a positive size.
constexpr int kDefaultWidth = 400;
constexpr int kDefaultHeight = 300;
// How long the pointer rests on a control before its tip shows, and how far below the pointer
// the tip goes (clear of the pointer's arrow), as the desktop's tooltips do.
constexpr UINT kTipDelayMs = 500;
constexpr int kTipBelowPointer = 20;

// Every constructed host on this thread, shown or not; GetHostWindows keeps only those that have a
// window.
std::vector<SHostWnd*>& HostWindows() {
  thread_local std::vector<SHostWnd*> hosts;
  return hosts;
}
}  // namespace

SHostWnd::SHostWnd(const std::u16string& layoutResId) : layoutResId_(layoutResId) { HostWindows().push_back(this); }

// The tip and the X window go before the native window is destroyed, and the host leaves the list
// before its children are torn down.
SHostWnd::~SHostWnd() {
  HideTip(false);
  tip_.reset();
  xwindow_.reset();
  auto& hosts = HostWindows();
  hosts.erase(std::remove(hosts.begin(), hosts.end(), this), hosts.end());
  if (m_hWnd) ::DestroyWindow(m_hWnd);
  while (!children_.empty()) DestroyChild(children_.back());
}

std::vector<SHostWnd*> SHostWnd::GetHostWindows() {
  std::vector<SHostWnd*> shown;
  for (SHostWnd* host : HostWindows())
    if (host->IsWindow()) shown.push_back(host);
  return shown;
}

void SHostWnd::SetLayoutXml(pugi::xml_node node) {
  // The node is copied, so the caller's document may go away afterwards.
  layoutXml_.reset();
  layoutXml_.append_copy(node);
}

HWND SHostWnd::Create(HWND owner, int x, int y, int width, int height) {
  RECT rect{x, y, x + width, y + height};
  if (!CreateNative(owner, rect)) return nullptr;
  // Example: a size of "300,200" gives 300 by 200; without a comma, the width and height
  // attributes are read instead.
  if (width <= 0 || height <= 0) {
    std::u16string size = GetAttribute(u"size");
    size_t comma = size.find(u',');
    width = comma == std::u16string::npos ? StrToInt(GetAttribute(u"width")) : StrToInt(size.substr(0, comma));
    height = comma == std::u16string::npos ? StrToInt(GetAttribute(u"height")) : StrToInt(size.substr(comma + 1));
    if (width <= 0) width = kDefaultWidth;
    if (height <= 0) height = kDefaultHeight;
  }
  MoveWindow(x, y, width, height);
  return m_hWnd;
}

BOOL SHostWnd::LoadLayout() {
  // A window created again (a dialog run twice) starts from its layout afresh.
  while (!children_.empty()) DestroyChild(children_.back());
  pugi::xml_document loaded;
  pugi::xml_node layout = layoutXml_.document_element();
  // An in-memory layout set by SetLayoutXml takes precedence over the resource id.
  if (!layout) {
    SApplication* app = SApplication::getSingletonPtr();
    if (!app || !app->LoadXmlDocument(loaded, layoutResId_)) {
      SLOGFMTE("host window: layout %s not found", S_CW2A(layoutResId_, CP_UTF8).c_str());
      return FALSE;
    }
    layout = loaded.document_element();
  }
  // The root element must be named SOUI. Its attributes become the host's, and its root child
  // builds the window tree.
  if (std::string(layout.name()) != "SOUI") {
    SLOGFMTE("host window: layout %s has no SOUI element", S_CW2A(layoutResId_, CP_UTF8).c_str());
    return FALSE;
  }
  for (auto attribute : layout.attributes())
    SetAttribute(S_CA2W(attribute.name(), CP_UTF8), S_CA2W(attribute.value(), CP_UTF8), TRUE);
  if (pugi::xml_node root = layout.child("root")) SWindow::InitFromXml(root);
  return TRUE;
}

BOOL SHostWnd::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_CREATE:
      // Returning -1 from WM_CREATE makes the window's creation fail.
      result = LoadLayout() ? 0 : -1;
      return TRUE;
    case WM_SIZE:
      if (xwindow_) xwindow_->SetIconic(::IsIconic(m_hWnd) != FALSE);
      // A minimized window keeps its last rect; only the tip is hidden.
      if (wParam == SIZE_MINIMIZED) {
        HideTip(false);
        return TRUE;
      }
      // The low and high words of lParam hold the new client width and height.
      rect_ = CRect(0, 0, LOWORD(lParam), HIWORD(lParam));
      MarkLayoutDirty();
      if (xwindow_) xwindow_->Resize(rect_.Width(), rect_.Height());
      InvalidateHost();
      return TRUE;
    case WM_SHOWWINDOW:
      ShowNative(wParam != FALSE);
      return TRUE;
    case WM_DESTROY:
      HideTip(false);
      xwindow_.reset();
      // Returning FALSE lets default destruction go on after the tip and the X window are gone.
      return FALSE;
    case WM_PAINT: {
      // Clearing the flag first lets anything invalidated during this paint post another one.
      paintPending_ = false;
      UpdateLayout();
      // With an X window the frame is presented; otherwise the host paints into a fresh target of
      // its own size.
      if (xwindow_) {
        xwindow_->Present();
        return TRUE;
      }
      SApplication* app = SApplication::getSingletonPtr();
      if (!app || !app->GetRenderFactory()) return TRUE;
      CAutoRefPtr<IRenderTarget> target;
      target.Attach(app->GetRenderFactory()->CreateRenderTarget(rect_.Width(), rect_.Height()));
      Paint(target);
      return TRUE;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      OnMouse(message, wParam, CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      return TRUE;
    case WM_MOUSEWHEEL:
      HideTip(true);
      OnWheel(wParam, CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      return TRUE;
    case WM_KEYDOWN:
      HideTip(true);
      // A disabled host, such as one under a modal dialog, drops keys. Host keys such as Tab and
      // Enter are handled before the focused window sees them.
      if (!IsWindowEnabled(m_hWnd) || OnHostKey(wParam)) return TRUE;
      if (focus_ && !focus_->IsDisabled(TRUE)) focus_->SwndProc(message, wParam, lParam);
      return TRUE;
    case WM_CHAR:
      if (focus_ && !focus_->IsDisabled(TRUE) && IsWindowEnabled(m_hWnd)) focus_->SwndProc(message, wParam, lParam);
      return TRUE;
    default:
      return FALSE;
  }
}

void SHostWnd::ShowNative(bool show) {
  if (!show) {
    HideTip(false);
    xwindow_.reset();
    return;
  }
  Display* display = xdisplay::Get();
  // Needs a display, and creates the X window only once while the window is shown.
  if (!display || xwindow_) return;
  RECT rect{};
  ::GetWindowRect(m_hWnd, &rect);
  Window owner = 0;
  HWND ownerHandle = ::GetParent(m_hWnd);
  for (SHostWnd* host : HostWindows())
    if (ownerHandle && host->m_hWnd == ownerHandle && host->xwindow_) owner = host->xwindow_->Handle();
  // Layout runs first, then the X window is created, then a paint is requested.
  UpdateLayout();
  xwindow_ =
      std::make_unique<SXWindow>(display, *this, rect, S_CW2A(GetAttribute(u"title"), CP_UTF8), owner, GetNativeKind());
  InvalidateHost();
}

BOOL SHostWnd::HandleEvent(EventArgs*) { return FALSE; }

void SHostWnd::AnimateHostWindow(DWORD, DWORD flags) { ShowWindow(flags & AW_HIDE ? SW_HIDE : SW_SHOW); }

void SHostWnd::MarkLayoutDirty() {
  // Changes made during a layout pass do not mark the layout dirty again, so a pass cannot trigger
  // itself.
  if (!layingOut_) layoutDirty_ = true;
}

void SHostWnd::UpdateLayout() {
  // layingOut_ guards against reentry: a Move that asks for a layout returns at once.
  if (!layoutDirty_ || layingOut_) return;
  layingOut_ = true;
  layoutDirty_ = false;
  Move(rect_);
  layingOut_ = false;
}

void SHostWnd::InvalidateHost() {
  // At most one WM_PAINT is pending, and none is posted before the native window exists.
  if (paintPending_ || !m_hWnd) return;
  paintPending_ = true;
  PostMessage(WM_PAINT);
}

IRenderTarget* SHostWnd::GetMeasureTarget() {
  // Created on first use at 1 by 1 and then kept; it is null when there is no application or
  // render factory.
  if (!measure_)
    if (SApplication* app = SApplication::getSingletonPtr(); app && app->GetRenderFactory())
      measure_.Attach(app->GetRenderFactory()->CreateRenderTarget(1, 1));
  return measure_;
}

// Clears each held pointer equal to the departing window, including the tip's target, so that none
// is used after the window is gone.
void SHostWnd::OnWindowGone(SWindow* window) {
  if (tipFor_ == window) {
    HideTip(false);
    tipFor_ = nullptr;
  }
  if (focus_ == window) focus_ = nullptr;
  if (defaultButton_ == window) defaultButton_ = nullptr;
  if (capture_ == window) capture_ = nullptr;
  if (hover_ == window) hover_ = nullptr;
  if (hoverPanel_ == window) hoverPanel_ = nullptr;
}

// Like OnWindowGone, but for every window in a subtree that leaves the tree.
void SHostWnd::OnSubtreeLeaving(SWindow* top) {
  if (top->IsSelfOrAncestorOf(tipFor_)) {
    HideTip(false);
    tipFor_ = nullptr;
  }
  for (SWindow** held : {&focus_, &defaultButton_, &capture_, &hover_})
    if (top->IsSelfOrAncestorOf(*held)) *held = nullptr;
  if (top->IsSelfOrAncestorOf(hoverPanel_)) hoverPanel_ = nullptr;
}

// Returns the nearest SItemPanel, starting at the window itself and walking up its parents.
SItemPanel* SHostWnd::PanelOf(SWindow* window) {
  for (SWindow* w = window; w; w = w->GetParent())
    if (auto* panel = sobj_cast<SItemPanel>(w)) return panel;
  return nullptr;
}

void SHostWnd::OnMouse(UINT message, WPARAM wParam, const CPoint& point) {
  // A window under a modal dialog takes no input, as on Windows; but the control the pointer
  // left for the dialog (the button that opened it) does not stay hovered.
  if (!IsWindowEnabled(m_hWnd)) {
    if (message == WM_MOUSEMOVE) LeaveHover(point);
    TrackTip(nullptr, point);
    return;
  }
  UpdateLayout();
  SWindow* hit = SwndFromPoint(point);
  LPARAM position = MAKELPARAM(point.x, point.y);
  // Only moves feed the tip; any other mouse message hides it until the pointer reaches a
  // different control.
  if (message == WM_MOUSEMOVE) TrackTip(hit, point);
  else HideTip(true);
  switch (message) {
    case WM_MOUSEMOVE: {
      // On a change of hover, the old window gets WM_MOUSELEAVE before the new one gets the move.
      if (hit != hover_) {
        if (hover_) hover_->SwndProc(WM_MOUSELEAVE, 0, 0);
        hover_ = hit;
      }
      if (hit) hit->SwndProc(WM_MOUSEMOVE, wParam, position);
      // The window the press began on follows the drag wherever the pointer goes.
      if (capture_ && capture_ != hit && (wParam & MK_LBUTTON)) capture_->SwndProc(WM_MOUSEMOVE, wParam, position);
      SItemPanel* panel = PanelOf(hit);
      if (panel != hoverPanel_) {
        if (hoverPanel_) hoverPanel_->OnPanelMouse(WM_MOUSELEAVE, point);
        hoverPanel_ = panel;
        if (panel) panel->OnPanelMouse(WM_MOUSEMOVE, point);
      }
      return;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // A press on nothing or on a disabled window is dropped. Otherwise focus moves to the window
      // if it is focusable, and the window holds the capture until the release.
      if (!hit || hit->IsDisabled(TRUE)) return;
      if (hit->IsFocusable()) SetFocus(hit);
      capture_ = hit;
      hit->SwndProc(message, MK_LBUTTON, position);
      if (message == WM_LBUTTONDBLCLK)
        if (SItemPanel* panel = PanelOf(hit)) panel->OnPanelMouse(WM_LBUTTONDBLCLK, point);
      return;
    case WM_LBUTTONUP: {
      // The release goes to the window the press began on, even after the pointer has moved off
      // it.
      SWindow* target = capture_ ? capture_ : hit;
      capture_ = nullptr;
      if (!target || target->IsDisabled(TRUE)) return;
      SItemPanel* panel = PanelOf(target);
      target->SwndProc(WM_LBUTTONUP, 0, position);
      // The handlers may have rebuilt the view: the panel is looked up again at the point.
      if (panel && PanelOf(SwndFromPoint(point)) == panel) panel->OnPanelMouse(WM_LBUTTONUP, point);
      return;
    }
    case WM_RBUTTONUP:
      if (SItemPanel* panel = PanelOf(hit)) panel->OnPanelMouse(WM_RBUTTONUP, point);
      return;
    default:
      return;
  }
}

void SHostWnd::TrackTip(SWindow* hit, const CPoint& point) {
  if (hit != tipFor_) {
    HideTip(false);
    tipFor_ = hit;
    tipDone_ = false;
  }
  // No timer starts when there is no control, the tip was dismissed for this control, there is no
  // X window, a tip is already showing, or the control has no tip attribute.
  if (!hit || tipDone_ || !xwindow_ || (tip_ && tip_->IsShown()) || hit->GetAttribute(u"tip").empty()) return;
  // The wait starts again at every move: the tip is for a pointer that rests.
  tipPoint_ = point;
  SMessageLoop& loop = SMessageLoop::ForCurrentThread();
  // Any timer still pending is removed before a new one starts, so the delay restarts with each
  // move.
  if (tipTimer_) loop.RemoveRealTimer(tipTimer_);
  tipTimer_ = loop.AddRealTimer(kTipDelayMs, [this] { ShowTip(); });
}

void SHostWnd::ShowTip() {
  HideTip(false);
  if (!tipFor_ || !xwindow_) return;
  RECT place{};
  ::GetWindowRect(m_hWnd, &place);
  if (!tip_) tip_ = std::make_unique<STipWnd>();
  // The pointer's host coordinates are shifted by the window's origin. Example: a window at
  // (100,50) and a pointer at (10,10) put the tip at (110,80).
  POINT at{place.left + tipPoint_.x, place.top + tipPoint_.y + kTipBelowPointer};
  tip_->ShowAt(m_hWnd, tipFor_->GetAttribute(u"tip"), at);
}

void SHostWnd::HideTip(bool untilLeft) {
  // untilLeft keeps the tip away until the pointer reaches another control, because TrackTip
  // clears tipDone_ only on a change.
  if (untilLeft) tipDone_ = true;
  if (tipTimer_) SMessageLoop::ForCurrentThread().RemoveRealTimer(std::exchange(tipTimer_, 0));
  if (tip_) tip_->Hide();
}

void SHostWnd::LeaveHover(const CPoint& point) {
  // The pointer is cleared before the window is notified.
  if (SWindow* left = std::exchange(hover_, nullptr)) left->SwndProc(WM_MOUSELEAVE, 0, 0);
  if (SItemPanel* panel = std::exchange(hoverPanel_, nullptr)) panel->OnPanelMouse(WM_MOUSELEAVE, point);
}

void SHostWnd::OnWheel(WPARAM wParam, CPoint screenPoint) {
  if (!IsWindowEnabled(m_hWnd)) return;
  RECT place{};
  ::GetWindowRect(m_hWnd, &place);
  // Wheel positions arrive in screen coordinates and are made relative to the host here.
  CPoint point(screenPoint.x - place.left, screenPoint.y - place.top);
  UpdateLayout();
  // The window under the mouse, or the first of its parents that scrolls.
  LPARAM position = MAKELPARAM(point.x, point.y);
  // The hit window and then each of its parents is offered the wheel; the first one that returns
  // nonzero stops the search.
  for (SWindow* w = SwndFromPoint(point); w; w = w->GetParent())
    if (!w->IsDisabled(TRUE) && w->SwndProc(WM_MOUSEWHEEL, wParam, position)) return;
}

void SHostWnd::SetFocus(SWindow* window) {
  // Only focusable windows of this host take focus; null clears it.
  if (window && (window->GetHostWnd() != this || !window->IsFocusable())) return;
  if (focus_ == window) return;
  focus_ = window;
  InvalidateHost();
}

void SHostWnd::CycleFocus(bool backwards) {
  UpdateLayout();
  CRect caption = CaptionRect();
  std::vector<SWindow*> order;
  // Depth first in child order. A hidden or disabled window is skipped along with all its
  // children. Focusable windows whose centre lies in the caption band are left out unless they
  // take text.
  std::function<void(SWindow*)> collect = [&](SWindow* window) {
    for (SWindow* child : window->GetChildren()) {
      if (!child->IsVisible() || child->IsDisabled()) continue;
      if (child->IsFocusable() && (child->TakesText() || !caption.PtInRect(child->GetWindowRect().CenterPoint())))
        order.push_back(child);
      collect(child);
    }
  };
  collect(this);
  if (order.empty()) return;
  auto current = std::find(order.begin(), order.end(), focus_);
  // Example: with 3 entries and focus at index 0, going backwards gives (0 + 3 - 1) % 3 = 2. With
  // no focus, backwards picks the last entry and forwards the first.
  size_t index = current == order.end() ? (backwards ? order.size() - 1 : 0)
                 : backwards               ? (current - order.begin() + order.size() - 1) % order.size()
                                           : (current - order.begin() + 1) % order.size();
  SetFocus(order[index]);
}

BOOL SHostWnd::OnHostKey(WPARAM key) {
  if (key == VK_TAB) {
    // Tab turns focus marks on before it moves the focus.
    focusMarks_ = true;
    CycleFocus(GetKeyState(VK_SHIFT) < 0);
    return TRUE;
  }
  if (key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN) {
    // Arrow keys only turn focus marks on, repainting the first time, and are passed on to the
    // focused window.
    if (!focusMarks_) InvalidateHost();
    focusMarks_ = true;
    return FALSE;
  }
  // The focused button takes Enter itself: Enter presses it, not the default button.
  if (key == VK_RETURN && focus_ && focus_->PressedByKeys()) return FALSE;
  if (key == VK_RETURN) return PressDefaultButton();
  return FALSE;
}

void SHostWnd::SetDefaultButton(SWindow* button) {
  if (button && button->GetHostWnd() != this) return;
  defaultButton_ = button;
  InvalidateHost();
}

bool SHostWnd::IsEnterButton(const SWindow* window) const {
  // No window counts as the Enter button while a control that is pressed by keys has the focus.
  if (!window || (focus_ && focus_->PressedByKeys())) return false;
  // Asked for every window painted: the id rules most out before any search.
  bool isDefault = defaultButton_ ? window == defaultButton_
                                  : window->GetID() == GetDefaultCommandId() &&
                                        FindChildByID(GetDefaultCommandId()) == window;
  return isDefault && window->IsVisible(TRUE) && !window->IsDisabled(TRUE);
}

CRect SHostWnd::CaptionRect() const {
  std::u16string caption = GetAttribute(u"caption");
  // With no caption attribute, the band is the top 32 pixels.
  RECT band = caption.empty() ? RECT{0, 0, 0, 32} : SLayout::FourInts(caption);
  // Right and bottom of 0 or less count from the window's far edges ("0,0,-0,30": the top 30).
  LONG right = band.right > 0 ? band.right : rect_.right + band.right;
  // Example: a caption of "0,0,-10,30" on a 400-wide window gives a right edge of 390 and a bottom
  // of 30.
  LONG bottom = band.bottom > 0 ? band.bottom : rect_.bottom + band.bottom;
  return CRect(band.left, band.top, right, bottom);
}

bool SHostWnd::IsCaptionAt(const CPoint& point) {
  UpdateLayout();
  if (!CaptionRect().PtInRect(point)) return false;
  // Any window in the chain other than a plain window, text, image or animation makes the point
  // not part of the caption, so controls in the band stay clickable.
  for (SWindow* w = SwndFromPoint(point); w && w != this; w = w->GetParent()) {
    std::u16string kind = w->GetObjectClass();
    if (kind != u"window" && kind != u"text" && kind != u"img" && kind != u"gifplayer" && kind != u"animateimg")
      return false;
  }
  return true;
}

void SHostWnd::CloseFromWindowManager() {
  // A close from the window manager clicks btn_close when that click can be made; otherwise
  // WM_CLOSE is posted.
  if (!ClickControl(*this, FindChildByName(u"btn_close"))) PostMessage(WM_CLOSE);
}

BOOL SHostWnd::PressDefaultButton() {
  // Clicks the explicit default button if one is set, otherwise the child with the default command
  // id.
  return ClickControl(*this, defaultButton_ ? defaultButton_ : FindChildByID(GetDefaultCommandId()));
}

}  // namespace SOUI
