// A window of the kit: a node of a host window's tree with a name, an id, user data, a text,
// its states (visible, displayed, checked, disabled), the attributes its layout gave it, a
// position, and its own event set. Events a window's own handlers leave unhandled go up to the
// host window's event map.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "IRender.h"
#include "SEventSet.h"
#include "SEvents.h"
#include "SObject.h"
#include "SRect.h"

namespace SOUI {

class SHostWnd;
struct ISkinObj;

class SWindow : public SObjectImpl<IObject> {
 public:
  static LPCWSTR GetClassName() { return u"window"; }
  static LPCWSTR BaseClassName() { return u"object"; }
  static int GetClassType() { return OT_WINDOW; }
  BOOL IsClass(LPCWSTR name) const override { return StrCompare(name, GetClassName()) == 0; }
  LPCWSTR GetObjectClass() const override { return GetClassName(); }
  int GetObjectType() const override { return GetClassType(); }

  SWindow();
  SWindow(const SWindow&) = delete;
  SWindow& operator=(const SWindow&) = delete;
  // Destroys the children.
  ~SWindow() override;

  int GetID() const override { return id_; }
  void SetID(int id) { id_ = id; }
  LPCWSTR GetName() const override { return name_.c_str(); }
  void SetName(const std::u16string& name) { name_ = name; }
  ULONG_PTR GetUserData() const { return userData_; }
  ULONG_PTR SetUserData(ULONG_PTR data);
  virtual std::u16string GetWindowText() const { return text_; }
  virtual void SetWindowText(const std::u16string& text);
  // The text as it is drawn and measured: without the blanks and tabs around it, which indent
  // it in a layout's markup rather than show.
  std::u16string GetShownText() const;

  // With checkParent, hidden also when an ancestor is hidden.
  BOOL IsVisible(BOOL checkParent = FALSE) const;
  // A window hidden with display off takes no room in its parent's box layout.
  void SetVisible(BOOL visible, BOOL update = FALSE);
  BOOL IsDisplay() const { return Has(kStateNoDisplay) ? FALSE : TRUE; }
  BOOL IsChecked() const { return Has(kStateChecked) ? TRUE : FALSE; }
  virtual void SetCheck(BOOL checked);
  BOOL IsDisabled(BOOL checkParent = FALSE) const;
  void EnableWindow(BOOL enable, BOOL update = FALSE);

  // The position in host-window coordinates, after the host laid its windows out.
  CRect GetWindowRect() const;
  void Invalidate();

  // Whether the window is this one or one below it.
  bool IsSelfOrAncestorOf(const SWindow* window) const;
  // Breadth first, down to `depth` levels below this window (-1: all of them).
  SWindow* FindChildByID(int id, int depth = -1) const;
  SWindow* FindChildByName(const std::u16string& name, int depth = -1) const;
  // Also of the class T; when there is none the kit's log says so.
  template <class T>
  T* FindChildByName2(const std::u16string& name, int depth = -1) const {
    SWindow* found = FindChildByName(name, depth);
    if (found && found->IsClass(T::GetClassName())) return static_cast<T*>(found);
    LogLookupFailure(T::GetClassName(), name, depth);
    return nullptr;
  }

  // Creates children from a layout fragment: XML text (several elements may follow one another)
  // or a node whose child elements are the windows. FALSE when the text is no XML.
  BOOL CreateChildren(const std::u16string& xml);
  BOOL CreateChildren(pugi::xml_node node);
  BOOL DestroyChild(SWindow* child);
  // Takes the child out of this window without destroying it (to be inserted elsewhere); FALSE
  // when it is no child of this window.
  BOOL DetachChild(SWindow* child);
  void InsertChild(SWindow* child);
  const std::vector<SWindow*>& GetChildren() const { return children_; }
  SWindow* GetParent() const { return parent_; }
  // The host window at the top of the tree, or null while the window is not in one.
  SHostWnd* GetHostWnd() const;
  virtual SHostWnd* AsHost() { return nullptr; }

  BOOL InitFromXml(pugi::xml_node node) override;
  HRESULT SetAttribute(const std::u16string& name, const std::u16string& value, BOOL loading = FALSE) override;
  // The attribute as last set, or empty.
  std::u16string GetAttribute(const std::u16string& name) const;
  const std::map<std::u16string, std::u16string>& GetAttributes() const { return attributes_; }

  SEventSet* GetEventSet() { return &events_; }
  template <class T, class A>
  bool subscribeEvent(bool (T::*function)(A*), T* object) {
    return events_.subscribeEvent(function, object);
  }
  // The window's own handlers first; unless one of them handled it or cleared bubbleUp, the
  // host window's event map next.
  void FireEvent(EventArgs& args);
  void FireCommand();

  // The window's messages: creation, mouse and keyboard input from its host.
  LRESULT SwndProc(UINT message, WPARAM wParam, LPARAM lParam);
  // The deepest shown window under the point (this one or one of its descendants), or null;
  // a window with the attribute "msgTransparent" is never the one found.
  virtual SWindow* SwndFromPoint(const CPoint& point);
  // Takes the keyboard focus: a press on it or Tab gives it the focus. One that takes no text
  // (a button, a check box) is pressed by Space or Enter while focused and shows a focus mark.
  virtual bool IsFocusable() const { return false; }
  // Takes typed text while focused (an edit).
  virtual bool TakesText() const { return false; }
  // Pressed by Space or Enter as by a click, now: a focusable control that takes no text, shown
  // and enabled (one hidden since it took the focus is not).
  bool PressedByKeys() const;

  // Layout: places the children inside this window's rectangle.
  void Move(const CRect& rect);
  virtual void UpdateChildrenPosition();
  // The size the window wants when its layout says "wrap content".
  virtual CSize GetDesiredSize(IRenderTarget* measure);

  // Paints the window and its shown children, clipped to the window's rectangle; the focused
  // button or check box also its focus mark once the keyboard moved the focus in its window.
  void Paint(IRenderTarget* target);
  // The picture of its skin and the colours it is drawn in, by the skin's order of pictures.
  enum DrawState { kDrawNormal = 0, kDrawHover = 1, kDrawPushed = 2, kDrawDisabled = 3 };
  // Disabled (itself or an ancestor) over pushed or checked, over hover.
  DrawState GetDrawState() const;
  // The window's font text: its "font" attribute over the kit's default font.
  std::u16string GetFontText() const;
  virtual UINT GetTextFormat() const;
  COLORREF GetTextColor() const;
  // A colour attribute: "#RRGGBB", "#RRGGBBAA", "RGB(r,g,b)" or "RGBA(r,g,b,a)", or
  // "@color/name" from the UI definition; false when the window has none (or no colour).
  bool GetColorAttribute(const std::u16string& name, COLORREF& color) const;
  // Whether its focus mark lies over a light colour (the window's background), and is drawn dark.
  virtual bool IsFocusMarkOverLight() const;

 protected:
  // Returns TRUE when the message was handled; WM_CREATE answering nonzero fails the creation.
  virtual BOOL ProcessSwndMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  // A press and release of the left button on the window.
  virtual void OnClick() {}
  // The background colour, the skin in the current state, the border, then the content.
  virtual void OnPaint(IRenderTarget* target);
  // Whether OnPaint draws the "skin" attribute's skin (an image with a picture of its own shows
  // that in its place).
  virtual bool DrawsSkin() const { return true; }
  // The text in the colour of the state, as the "align", "valign" and "multiLines" attributes
  // say (left and centred on the height unless the class or the layout says otherwise).
  virtual void DrawContent(IRenderTarget* target, const CRect& rect);
  // The window's rectangle inside its "padding", where its content goes.
  CRect GetContentRect() const;
  // Asks the host to lay its windows out again before they are next used.
  void RequestLayout();
  bool ShowsFocusMark() const;
  // Where the focus mark goes: just inside the window's edge.
  virtual CRect GetFocusMarkRect();
  // Makes `parent` the parent of a window it keeps outside its children (an item panel).
  static void Adopt(SWindow* child, SWindow* parent) { child->parent_ = parent; }

  std::vector<SWindow*> children_;
  SWindow* parent_ = nullptr;
  CRect rect_;

 private:
  friend class SLayout;
  void LogLookupFailure(LPCWSTR className, const std::u16string& name, int depth) const;
  void DetachFromHost();

  // The window's states, each one bit of state_.
  enum State : unsigned {
    kStateHover = 1u << 0,
    kStatePushed = 1u << 1,  // the left button went down on it and is not released yet
    kStateChecked = 1u << 2,
    kStateHidden = 1u << 3,
    kStateDisabled = 1u << 4,
    kStateNoDisplay = 1u << 5,  // hidden, it takes no room in its parent's box layout
  };
  bool Has(State state) const { return (state_ & state) != 0; }
  // Sets or clears the state; true when that changed it.
  bool Set(State state, bool on);

  int id_ = 0;
  std::u16string name_;
  std::u16string text_;
  ULONG_PTR userData_ = 0;
  unsigned state_ = 0;
  std::map<std::u16string, std::u16string> attributes_;
  SEventSet events_;
};

}  // namespace SOUI
