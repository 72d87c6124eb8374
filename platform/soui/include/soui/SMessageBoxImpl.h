// The kit's message box, built from the message-box template (an element "SOUI" with a
// non-empty "minSize" holding "msgtitle", "msgtext", "msgicon" and, in "btnSwitch", the buttons
// "button1st", "button2nd" and "button3rd"). Without a template it is the system's MessageBoxW.
// Every box, the kit's and the system's, goes through the popup presenter (IPopupPresenter.h).
#pragma once

#include <string>
#include <vector>

#include <pugixml.hpp>

#include "SHostDialog.h"

namespace SOUI {

class SMessageBoxImpl : public SHostDialog {
  SOUI_CLASS_NAME(SMessageBoxImpl, SHostDialog, u"messagebox")
 public:
  SMessageBoxImpl() = default;

  // Runs the box modally; the id of the button that answered it. `scale` (per cent) changes
  // nothing without a display.
  int MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type, int scale = 100);

  // The template of every later box; refused (FALSE) unless the node is an element "SOUI" with
  // a non-empty "minSize".
  static BOOL SetMsgTemplate(pugi::xml_node node);
  static BOOL HasMsgTemplate();

  // What a presenter needs to know of an open box.
  const std::u16string& GetText() const { return text_; }
  const std::u16string& GetCaption() const { return caption_; }
  UINT GetType() const { return type_; }
  HWND GetOwner() const { return owner_; }
  const std::vector<int>& GetButtons() const { return buttons_; }
  int GetDefaultButton() const;
  bool IsSystemBox() const { return system_; }
  void Answer(int id) { EndDialog(id); }

  BOOL HandleEvent(EventArgs* args) override;

 protected:
  int GetDefaultCommandId() const override { return GetDefaultButton(); }
  // The icon step, called with the style once caption, text and buttons are set. The kit's
  // shows "msgicon" when the style has icon bits.
  virtual BOOL SelectIcon(UINT type);

 private:
  friend int ::MessageBoxW(HWND, LPCWSTR, LPCWSTR, UINT);
  int Show(pugi::xml_node layout, HWND owner, const std::u16string& text, const std::u16string& caption, UINT type);
  void FillButtons();

  std::u16string text_;
  std::u16string caption_;
  UINT type_ = MB_OK;
  HWND owner_ = nullptr;
  std::vector<int> buttons_;
  bool system_ = false;
};

}  // namespace SOUI
