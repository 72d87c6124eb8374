/*
 * Shows a message box built from a layout: the template set by SetMsgTemplate, or kSystemBox for
 * the global MessageBoxW. Show stores the text, caption and type, creates the window, fills the
 * title, body and buttons for the type, and shows the icon for any icon bits. It runs a modal loop
 * when a popup presenter takes the box or a display is open; otherwise it answers at once with the
 * default button. HandleEvent ends the loop with the id of the clicked button, and that id is the
 * result.
 */
#include "soui/SMessageBoxImpl.h"

#include "SXDisplay.h"
#include "soui/IPopupPresenter.h"
#include "soui/SLog.h"

namespace SOUI {
namespace {

// One function-local document holds the template for every box; it has no root element until
// SetMsgTemplate succeeds.
pugi::xml_document& Template() {
  static pugi::xml_document doc;
  return doc;
}

// The system's box, as a layout of the kit's own. It shows when the skin cannot be read, so it
// draws in colours of its own, as the system's box looks.
const char kSystemBox[] = R"(<SOUI minSize="300,150" size="360,180">
  <root layout="vbox" colorBkgnd="#ffffff" colorBorder="#8c8c8c">
    <text name="msgtitle" size="-2,30" extend="12,0,12,0" colorText="#1f1f1f"/>
    <window layout="hbox" weight="1" extend="16,6,16,8">
      <text name="msgicon" size="32,32" show="0" display="0" colorBkgnd="#2d8cf0" radius="16" align="center"
            colorText="#ffffff" font="size:18,bold:1">!</text>
      <text name="msgtext" weight="1" extend="12,0,0,0" colorText="#1f1f1f" multiLines="1"/>
    </window>
    <window name="btnSwitch" layout="hbox" size="-2,48" extend="1,0,1,1" colorBkgnd="#f0f0f0">
      <window weight="1"/>
      <button name="button1st" size="80,28" layout_gravity="center" extend="0,0,8,0" colorBkgnd="#e1e1e1"
              colorBorder="#adadad" colorText="#1f1f1f"/>
      <button name="button2nd" size="80,28" layout_gravity="center" extend="0,0,8,0" colorBkgnd="#e1e1e1"
              colorBorder="#adadad" colorText="#1f1f1f"/>
      <button name="button3rd" size="80,28" layout_gravity="center" extend="0,0,8,0" colorBkgnd="#e1e1e1"
              colorBorder="#adadad" colorText="#1f1f1f"/>
    </window>
  </root>
</SOUI>)";

// The button ids in screen order for the MB_ type; any other type gets OK alone.
std::vector<int> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

// Each id has its own label; the last label serves IDNO and any id not listed.
const char16_t* ButtonText(int id) {
  switch (id) {
    case IDOK: return u"确定";
    case IDCANCEL: return u"取消";
    case IDABORT: return u"中止";
    case IDRETRY: return u"重试";
    case IDIGNORE: return u"忽略";
    case IDYES: return u"是";
    default: return u"否";
  }
}

}  // namespace

BOOL SMessageBoxImpl::SetMsgTemplate(pugi::xml_node node) {
  // The node must be an element named SOUI with a non-empty minSize; a rejected node leaves any
  // earlier template in place.
  if (!node || std::string(node.name()) != "SOUI" || !*node.attribute("minSize").value()) return FALSE;
  Template().reset();
  // Copied into the static document, so the caller's document may go away afterwards.
  Template().append_copy(node);
  return TRUE;
}

BOOL SMessageBoxImpl::HasMsgTemplate() { return Template().document_element() ? TRUE : FALSE; }

int SMessageBoxImpl::GetDefaultButton() const {
  // The default-button bits shifted right by 8 give an index: MB_DEFBUTTON2 (0x100) gives 1, which
  // is IDNO for MB_YESNO. An index past the buttons falls back to the first.
  size_t index = (type_ & MB_DEFMASK) >> 8;
  if (buttons_.empty()) return IDOK;
  return buttons_[index < buttons_.size() ? index : 0];
}

void SMessageBoxImpl::FillButtons() {
  const char16_t* names[] = {u"button1st", u"button2nd", u"button3rd"};
  SWindow* holder = FindChildByName(u"btnSwitch");
  // A layout without "btnSwitch" has its buttons looked up in the whole box.
  if (!holder) holder = this;
  for (size_t i = 0; i < 3; ++i) {
    SWindow* button = holder->FindChildByName(names[i]);
    if (!button) continue;
    // Slots past the type's buttons are hidden and given display "0", as the template's hidden
    // icon is.
    bool used = i < buttons_.size();
    button->SetVisible(used ? TRUE : FALSE);
    button->SetAttribute(u"display", used ? u"1" : u"0");
    if (!used) continue;
    // The id set here is what HandleEvent matches a click against.
    button->SetID(buttons_[i]);
    button->SetWindowText(ButtonText(buttons_[i]));
  }
}

BOOL SMessageBoxImpl::SelectIcon(UINT type) {
  SWindow* icon = FindChildByName(u"msgicon");
  if (!icon) return FALSE;
  // Any icon bit shows the one icon; the type of icon is not told apart.
  icon->SetVisible((type & MB_ICONMASK) ? TRUE : FALSE, TRUE);
  return TRUE;
}

int SMessageBoxImpl::MessageBox(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type,
                                int) {
  // With no template, the global MessageBoxW builds the box from kSystemBox.
  if (!HasMsgTemplate()) return ::MessageBoxW(owner, text.c_str(), caption.c_str(), type);
  return Show(Template().document_element(), owner, text, caption, type);
}

int SMessageBoxImpl::Show(pugi::xml_node layout, HWND owner, const std::u16string& text,
                          const std::u16string& caption, UINT type) {
  text_ = text;
  caption_ = caption;
  type_ = type;
  // An owner that is not a live window is dropped, and the box is created without one.
  owner_ = ::IsWindow(owner) ? owner : nullptr;
  buttons_ = ButtonsOf(type);
  SetLayoutXml(layout);
  // A box whose window cannot be created answers IDCANCEL.
  if (!Create(owner_)) return IDCANCEL;
  CenterWindow();
  if (SWindow* title = FindChildByName(u"msgtitle")) title->SetWindowText(caption_);
  if (SWindow* body = FindChildByName(u"msgtext")) body->SetWindowText(text_);
  FillButtons();
  SelectIcon(type_);

  IPopupPresenter* presenter = GetPopupPresenter();
  int result;
  // On a display a person answers the box; the caption is its title there too.
  SetAttribute(u"title", caption_);
  // A presenter is asked first; if it declines, an open display still makes someone answer.
  if ((presenter && presenter->PresentMessageBox(*this)) || xdisplay::Get()) {
    result = static_cast<int>(RunModalLoop(owner_));
  } else {
    // With no one to answer, the default button is the result, and the window is destroyed here
    // because no modal loop runs.
    result = GetDefaultButton();
    SLOGFMTI("message box [%s] \"%s\" answered with its default button %d: nobody to show it to",
             S_CW2A(caption_, CP_UTF8).c_str(), S_CW2A(text_, CP_UTF8).c_str(), result);
    DestroyWindow();
  }
  // The presenter hears the result on both paths.
  if (presenter) presenter->OnMessageBoxClosed(*this, result);
  return result;
}

BOOL SMessageBoxImpl::HandleEvent(EventArgs* args) {
  // Only command events from one of this box's buttons end it; everything else goes to
  // SHostDialog.
  if (args->GetID() == EventCmd::EventID)
    for (int id : buttons_)
      if (args->idFrom == id) {
        EndDialog(id);
        return TRUE;
      }
  return SHostDialog::HandleEvent(args);
}

}  // namespace SOUI

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  pugi::xml_document layout;
  // Each call parses a fresh layout from kSystemBox.
  layout.load_string(SOUI::kSystemBox);
  SOUI::SMessageBoxImpl box;
  box.system_ = true;
  // A null text becomes empty, and a null caption gets a fixed default caption.
  return box.Show(layout.document_element(), owner, text ? text : u"", caption ? caption : u"错误", type);
}
