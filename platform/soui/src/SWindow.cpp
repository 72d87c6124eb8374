/*
 * Forms one node of a tree of drawn controls inside a host: each window keeps its parent and child
 * links, state bits and raw attributes, and reports changes to the host found at the top of the
 * tree as layout or repaint requests. Children come from XML through the application's window
 * classes and are initialised after they are linked in. SwndProc turns mouse and key messages into
 * hover and pushed states and click events that bubble to the host. Paint clips to each window's
 * rectangle and draws its background, skin, border, text, focus mark and then its children.
 */
#include "soui/SWindow.h"

#include <algorithm>
#include <deque>

#include "SLayout.h"
#include "soui/SApplication.h"
#include "soui/SHostWnd.h"
#include "soui/SLog.h"
#include "soui/SUiDef.h"

namespace SOUI {
namespace {
// Names whose change alters a window's size or place, so setting one asks for a new layout even
// though SetAttribute stores it only in the attribute map.
bool IsLayoutAttribute(const std::u16string& name) {
  for (const char16_t* geometry : {u"pos", u"size", u"width", u"height", u"weight", u"extend", u"layout",
                                   u"layout_gravity", u"itemHeight", u"itemWidth"})
    if (name == geometry) return true;
  return false;
}
}  // namespace

// The command and left-button-up events are registered here so that handlers can subscribe to them
// and FireCommand and SwndProc can fire them.
SWindow::SWindow() {
  events_.addEvent(EventCmd::EventID, EventCmd::GetClassName());
  events_.addEvent(EventLButtonUp::EventID, EventLButtonUp::GetClassName());
}

// Detached while the whole subtree still hangs from the host; each child's destructor then does
// the same through this window.
SWindow::~SWindow() {
  DetachFromHost();
  // The children still reach the host through this window, so each can tell it that it goes.
  for (SWindow* child : children_) delete child;
}

void SWindow::DetachFromHost() {
  if (SHostWnd* host = GetHostWnd()) host->OnWindowGone(this);
}

// Walks up to the top window and asks it for its host, so a window not yet inserted under a host
// has none and its requests go nowhere.
SHostWnd* SWindow::GetHostWnd() const {
  const SWindow* top = this;
  while (top->parent_) top = top->parent_;
  return const_cast<SWindow*>(top)->AsHost();
}

// Returns the previous data.
ULONG_PTR SWindow::SetUserData(ULONG_PTR data) { return std::exchange(userData_, data); }

void SWindow::SetWindowText(const std::u16string& text) {
  if (text_ == text) return;
  text_ = text;
  RequestLayout();
}

std::u16string SWindow::GetShownText() const { return StrTrim(GetWindowText()); }

bool SWindow::PressedByKeys() const { return IsFocusable() && !TakesText() && IsVisible(TRUE) && !IsDisabled(TRUE); }

// Returns whether the bit actually changed, so callers ask for layout or repaint only on a change.
bool SWindow::Set(State state, bool on) {
  unsigned changed = on ? state_ | state : state_ & ~state;
  return std::exchange(state_, changed) != changed;
}

// With checkParent, a hidden ancestor makes the window invisible too.
BOOL SWindow::IsVisible(BOOL checkParent) const {
  for (const SWindow* w = this; w; w = checkParent ? w->parent_ : nullptr)
    if (w->Has(kStateHidden)) return FALSE;
  return TRUE;
}

// Layout is requested only when visibility changes; the repaint follows `update` alone.
void SWindow::SetVisible(BOOL visible, BOOL update) {
  if (Set(kStateHidden, visible == FALSE)) RequestLayout();
  if (update) Invalidate();
}

void SWindow::SetCheck(BOOL checked) {
  if (Set(kStateChecked, checked != FALSE)) Invalidate();
}

BOOL SWindow::IsDisabled(BOOL checkParent) const {
  for (const SWindow* w = this; w; w = checkParent ? w->parent_ : nullptr)
    if (w->Has(kStateDisabled)) return TRUE;
  return FALSE;
}

void SWindow::EnableWindow(BOOL enable, BOOL update) {
  Set(kStateDisabled, enable == FALSE);
  if (update) Invalidate();
}

// The host lays out first, so the rectangle is current even right after a change.
CRect SWindow::GetWindowRect() const {
  if (SHostWnd* host = GetHostWnd()) host->UpdateLayout();
  return rect_;
}

void SWindow::Invalidate() {
  if (SHostWnd* host = GetHostWnd()) host->InvalidateHost();
}

void SWindow::RequestLayout() {
  if (SHostWnd* host = GetHostWnd()) host->MarkLayoutDirty();
}

// Breadth first over the descendants down to `depth` levels (-1: all).
template <class Match>
static SWindow* FindBreadthFirst(const SWindow* top, int depth, Match match) {
  // Each entry holds a window and its depth below `top`; `top` itself is never matched. With depth
  // 1 only direct children are tested: `top` sits at level 0, its children are tested and queued
  // at level 1, and level 1 is then skipped. Depth 0 finds nothing.
  std::deque<std::pair<const SWindow*, int>> queue{{top, 0}};
  while (!queue.empty()) {
    auto [window, level] = queue.front();
    queue.pop_front();
    if (depth >= 0 && level >= depth) continue;
    for (SWindow* child : window->GetChildren()) {
      if (match(*child)) return child;
      queue.emplace_back(child, level + 1);
    }
  }
  return nullptr;
}

// True for the window itself as well as any descendant.
bool SWindow::IsSelfOrAncestorOf(const SWindow* window) const {
  for (const SWindow* w = window; w; w = w->GetParent())
    if (w == this) return true;
  return false;
}

SWindow* SWindow::FindChildByID(int id, int depth) const {
  return FindBreadthFirst(this, depth, [id](const SWindow& w) { return w.GetID() == id; });
}

SWindow* SWindow::FindChildByName(const std::u16string& name, int depth) const {
  // An empty name matches nothing, so unnamed windows are never found by name.
  if (name.empty()) return nullptr;
  return FindBreadthFirst(this, depth, [&name](const SWindow& w) { return w.name_ == name; });
}

void SWindow::LogLookupFailure(LPCWSTR className, const std::u16string& name, int depth) const {
  SLOGFMTW("FindChildByName2 Failed, no window of class [%s] with name of [%s] was found within [%d] levels",
           S_CW2A(className, CP_UTF8).c_str(), S_CW2A(name, CP_UTF8).c_str(), depth);
}

BOOL SWindow::CreateChildren(const std::u16string& xml) {
  pugi::xml_document doc;
  // Wrapping lets several sibling elements parse as one document.
  std::string text = "<children>" + S_CW2A(xml, CP_UTF8) + "</children>";
  if (!doc.load_buffer(text.data(), text.size())) {
    SLOGFMTE("CreateChildren: the text is no XML");
    return FALSE;
  }
  return CreateChildren(doc.document_element());
}

BOOL SWindow::CreateChildren(pugi::xml_node node) {
  SApplication* app = SApplication::getSingletonPtr();
  if (!app) return FALSE;
  for (pugi::xml_node element : node.children()) {
    if (element.type() != pugi::node_element) continue;
    std::u16string className = S_CA2W(element.name(), CP_UTF8);
    // A template element creates no child.
    if (className == u"template") continue;  // data for the parent, such as an item template
    SWindow* child = app->CreateWindowByName(className);
    if (!child) {
      SLOGFMTW("no window class [%s]; element skipped", element.name());
      continue;
    }
    // Linked before InitFromXml, so during its init the child already reaches the host and its own
    // children through it.
    InsertChild(child);
    child->InitFromXml(element);
    // A non-zero answer to WM_CREATE refuses the window and it is destroyed again.
    if (child->SwndProc(WM_CREATE, 0, 0) != 0) DestroyChild(child);
  }
  RequestLayout();
  return TRUE;
}

void SWindow::InsertChild(SWindow* child) {
  child->parent_ = this;
  children_.push_back(child);
  RequestLayout();
}

BOOL SWindow::DestroyChild(SWindow* child) {
  auto found = std::find(children_.begin(), children_.end(), child);
  if (found == children_.end()) return FALSE;
  delete child;  // still linked, so it can tell the host it goes
  // The pointer is searched again only to remove it; it is not dereferenced.
  children_.erase(std::find(children_.begin(), children_.end(), child));
  RequestLayout();
  return TRUE;
}

BOOL SWindow::DetachChild(SWindow* child) {
  auto found = std::find(children_.begin(), children_.end(), child);
  if (found == children_.end()) return FALSE;
  // The host hears of the subtree while it is still linked, before the child loses its parent.
  if (SHostWnd* host = GetHostWnd()) host->OnSubtreeLeaving(child);
  children_.erase(found);
  child->parent_ = nullptr;
  RequestLayout();
  return TRUE;
}

BOOL SWindow::InitFromXml(pugi::xml_node node) {
  SObjectImpl<IObject>::InitFromXml(node);
  // Only a non-empty element text replaces the window text.
  if (const char* text = node.text().get(); *text) text_ = S_CA2W(text, CP_UTF8);
  CreateChildren(node);
  return TRUE;
}

HRESULT SWindow::SetAttribute(const std::u16string& name, const std::u16string& value, BOOL loading) {
  attributes_[name] = value;
  // Only "0" and an empty value count as off; any other value, even "false", is on.
  bool on = value != u"0" && !value.empty();
  if (name == u"name") {
    name_ = value;
    // A name gives an ID only when none was set, so an explicit id keeps its value whatever the
    // order; an id read after the name overwrites it.
    if (id_ == 0)
      if (SApplication* app = SApplication::getSingletonPtr()) id_ = app->NameToID(value.c_str());
  } else if (name == u"id") {
    SApplication* app = SApplication::getSingletonPtr();
    // A leading digit or minus sign means a number; anything else is looked up as a name, and
    // without an application the ID is 0.
    bool numeric = !value.empty() && (value[0] == u'-' || (value[0] >= u'0' && value[0] <= u'9'));
    id_ = numeric ? StrToInt(value) : app ? app->NameToID(value.c_str()) : 0;
  } else if (name == u"text") {
    text_ = value;
  } else if (name == u"show" || name == u"visible") {
    SetVisible(on ? TRUE : FALSE);
  } else if (name == u"display") {
    Set(kStateNoDisplay, !on);
  } else if (name == u"checked" || name == u"check") {
    SetCheck(on ? TRUE : FALSE);
  } else if (name == u"enable") {
    Set(kStateDisabled, !on);
  } else if (name == u"disable") {
    Set(kStateDisabled, on);
  } else if (name == u"data") {
    userData_ = static_cast<ULONG_PTR>(StrToInt(value));
  } else {
    // Unknown names stay stored for GetAttribute and report S_FALSE.
    if (IsLayoutAttribute(name)) RequestLayout();
    return S_FALSE;
  }
  RequestLayout();
  return S_OK;
}

std::u16string SWindow::GetAttribute(const std::u16string& name) const {
  auto found = attributes_.find(name);
  return found == attributes_.end() ? std::u16string() : found->second;
}

void SWindow::FireEvent(EventArgs& args) {
  events_.FireEvent(args);
  // Bubbles to the host only when the event asks to and no handler marked it handled.
  if (!args.bubbleUp || args.handled > 0) return;
  if (SHostWnd* host = GetHostWnd()) host->HandleEvent(&args);
}

void SWindow::FireCommand() {
  SStackEvent<EventCmd> command(this);
  FireEvent(command);
}

LRESULT SWindow::SwndProc(UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  // A subclass that handles the message first skips the state tracking below.
  if (ProcessSwndMessage(message, wParam, lParam, result)) return result;
  CPoint point(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
  if (message == WM_MOUSEMOVE || message == WM_MOUSELEAVE) {
    // A drag that began here reaches the window outside it too: hovered only while over it.
    if (Set(kStateHover, message == WM_MOUSEMOVE && rect_.PtInRect(point))) Invalidate();
  } else if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
    Set(kStatePushed, true);
    Invalidate();
  } else if (message == WM_LBUTTONUP) {
    Invalidate();
    // A click needs the press to have started on this window and the release over it: pressing
    // here, dragging out and releasing elsewhere fires the up event but no click.
    bool wasPushed = Has(kStatePushed);
    Set(kStatePushed, false);
    bool clicked = wasPushed && rect_.PtInRect(point) && !IsDisabled(TRUE);
    SStackEvent<EventLButtonUp> up(this);
    up.pt = point;
    FireEvent(up);
    if (clicked) OnClick();
  } else if (message == WM_KEYDOWN && (wParam == VK_SPACE || wParam == VK_RETURN)) {
    // Space and Enter click only a focusable, enabled, visible window that does not take text.
    if (PressedByKeys()) OnClick();
  }
  return 0;
}

BOOL SWindow::ProcessSwndMessage(UINT, WPARAM, LPARAM, LRESULT&) { return FALSE; }

// Children are tried last to first, so the one painted on top wins; a hidden window hides its
// whole subtree, and a child outside its parent's rectangle can still be hit.
SWindow* SWindow::SwndFromPoint(const CPoint& point) {
  if (Has(kStateHidden)) return nullptr;
  for (auto it = children_.rbegin(); it != children_.rend(); ++it)
    if (SWindow* found = (*it)->SwndFromPoint(point)) return found;
  // A window marked "msgTransparent" (a label over a clickable panel) lets the mouse through
  // to what lies beneath it.
  if (!rect_.PtInRect(point)) return nullptr;
  // Any value other than empty or "0" makes the window pass the point through.
  std::u16string transparent = GetAttribute(u"msgTransparent");
  return transparent.empty() || transparent == u"0" ? this : nullptr;
}

void SWindow::Move(const CRect& rect) {
  rect_ = rect;
  UpdateChildrenPosition();
}

// Arranging uses the host's measuring target, or none when the window has no host.
void SWindow::UpdateChildrenPosition() {
  SHostWnd* host = GetHostWnd();
  SLayout::Arrange(*this, host ? host->GetMeasureTarget() : nullptr);
}

CSize SWindow::GetDesiredSize(IRenderTarget* measure) {
  std::u16string layout = GetAttribute(u"layout");
  if (!children_.empty() && (layout == u"hbox" || layout == u"vbox")) {
    CSize total;
    for (SWindow* child : children_) {
      if (!child->IsVisible() && !child->IsDisplay()) continue;
      CSize size = SLayout::RequestedSize(*child, CSize(), measure);
      // An hbox adds widths and takes the tallest child: children of 30x10 and 20x14 give 50x14; a
      // vbox does the same across.
      if (layout == u"hbox") total.cx += size.cx, total.cy = std::max(total.cy, size.cy);
      else total.cy += size.cy, total.cx = std::max(total.cx, size.cx);
    }
    return total;
  }
  std::u16string shown = GetShownText();
  if (shown.empty() || !measure) return CSize();
  SIZE size = measure->MeasureText(shown, GetFontText());
  // Two pixels of room on each side of the measured text.
  return CSize(size.cx + 4, size.cy + 4);
}

void SWindow::Paint(IRenderTarget* target) {
  if (Has(kStateHidden) || rect_.IsRectEmpty()) return;
  // Children are drawn inside their parent's clip, after the focus mark, so they cover it where
  // they overlap.
  target->PushClip(rect_);
  OnPaint(target);
  if (ShowsFocusMark()) {
    // A thin frame just inside the edge: light over the skin's pictures and dark colours, dark
    // over a light colour.
    target->DrawFrame(GetFocusMarkRect(), 3, 1, IsFocusMarkOverLight() ? RGBA(0, 0, 0, 150) : RGBA(255, 255, 255, 210));
  }
  for (SWindow* child : children_) child->Paint(target);
  target->PopClip();
}

CRect SWindow::GetFocusMarkRect() {
  CRect mark = rect_;
  mark.DeflateRect(3, 3, 3, 3);
  return mark;
}

bool SWindow::IsFocusMarkOverLight() const {
  COLORREF under = 0;
  // A background of lightness 160 or more takes the dark mark; no colour or a darker one takes the
  // light mark.
  return GetColorAttribute(u"colorBkgnd", under) && SUiDef::Lightness(under) >= 160;
}

bool SWindow::ShowsFocusMark() const {
  SHostWnd* host = GetHostWnd();
  if (!host || TakesText()) return false;
  // The enter button is marked even without focus.
  return (host->GetFocus() == this && host->ShowsFocusMarks()) || host->IsEnterButton(this);
}

// Disabled wins over pushed or checked, which win over hover.
SWindow::DrawState SWindow::GetDrawState() const {
  if (IsDisabled(TRUE)) return kDrawDisabled;
  if (Has(kStatePushed) || Has(kStateChecked)) return kDrawPushed;
  return Has(kStateHover) ? kDrawHover : kDrawNormal;
}

std::u16string SWindow::GetFontText() const {
  std::u16string font = GetAttribute(u"font");
  SApplication* app = SApplication::getSingletonPtr();
  std::u16string fallback = app ? app->GetUiDef().GetDefaultFont() : std::u16string();
  // The layout's parts come last, so they win over the default's.
  if (font.empty()) return fallback;
  // The default comes first, the window's own parts after it.
  return fallback.empty() ? font : fallback + u"," + font;
}

bool SWindow::GetColorAttribute(const std::u16string& name, COLORREF& color) const {
  std::u16string value = GetAttribute(name);
  if (value.empty()) return false;
  // A colour written out directly is tried before a reference to the UI definition.
  if (SUiDef::ParseColor(value, color)) return true;
  // "@color/name" names a colour of the UI definition.
  SApplication* app = SApplication::getSingletonPtr();
  const std::u16string prefix = u"@color/";
  return app && value.compare(0, prefix.size(), prefix) == 0 &&
         app->GetUiDef().GetColor(value.substr(prefix.size()), color);
}

COLORREF SWindow::GetTextColor() const {
  static const char16_t* const kByState[] = {u"colorText", u"colorTextHover", u"colorTextPush", u"colorTextDisable"};
  COLORREF color = RGBA(0, 0, 0, 255);
  GetColorAttribute(u"colorText", color);
  // colorText is the base; the colour named for the current draw state replaces it where given,
  // the table indexed by the draw state's value.
  GetColorAttribute(kByState[GetDrawState()], color);
  return color;
}

UINT SWindow::GetTextFormat() const {
  std::u16string align = GetAttribute(u"align"), valign = GetAttribute(u"valign");
  UINT format = align == u"center" ? DT_CENTER : align == u"right" ? DT_RIGHT : DT_LEFT;
  std::u16string multi = GetAttribute(u"multiLines");
  // Several lines break at words and centre vertically only for valign center; a single line ends
  // in an ellipsis and centres vertically unless top or bottom is asked.
  if (!multi.empty() && multi != u"0") return format | DT_WORDBREAK | (valign == u"center" ? DT_VCENTER : 0);
  return format | DT_SINGLELINE | DT_END_ELLIPSIS | (valign == u"top" ? DT_TOP : valign == u"bottom" ? DT_BOTTOM : DT_VCENTER);
}

void SWindow::OnPaint(IRenderTarget* target) {
  SApplication* app = SApplication::getSingletonPtr();
  if (!app) return;
  int radius = StrToInt(GetAttribute(u"radius"));
  COLORREF color;
  if (GetColorAttribute(u"colorBkgnd", color)) target->FillRoundRect(rect_, radius, color);
  std::u16string skinName = GetAttribute(u"skin");
  // Drawn in order background, skin, border, content; a subclass can turn the skin off through
  // DrawsSkin.
  if (ISkinObj* skin = skinName.empty() || !DrawsSkin() ? nullptr : app->GetUiDef().GetSkin(skinName))
    skin->Draw(target, rect_, GetDrawState());
  if (GetColorAttribute(u"colorBorder", color)) {
    int width = StrToInt(GetAttribute(u"borderWidth"));
    // A border width of zero or less draws one pixel.
    target->DrawFrame(rect_, radius, width > 0 ? width : 1, color);
  }
  DrawContent(target, GetContentRect());
}

CRect SWindow::GetContentRect() const {
  CRect content = rect_;
  // Padding shrinks the area the content is drawn in.
  RECT padding = SLayout::FourInts(GetAttribute(u"padding"));
  content.DeflateRect(padding.left, padding.top, padding.right, padding.bottom);
  return content;
}

void SWindow::DrawContent(IRenderTarget* target, const CRect& rect) {
  std::u16string shown = GetShownText();
  if (shown.empty()) return;
  target->DrawText(shown, rect, GetFontText(), GetTextColor(), GetTextFormat());
}

}  // namespace SOUI
