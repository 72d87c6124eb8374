/*
 * Loads a menu's items from an XML resource and runs the menu as a popup. TrackPopupMenu sets
 * tracking_, offers the menu to the popup presenter and, when a display is open, also opens an
 * SMenuPopup; then it runs the thread's message loop until Choose or Dismiss clears tracking_ or
 * the owner window is gone. Choose accepts only an enabled item's id while tracking. The chosen id
 * is returned with TPM_RETURNCMD, or else posted to the owner as WM_COMMAND.
 */
#include "soui/SMenu.h"

#include <pugixml.hpp>

#include <memory>

#include "SMenuPopup.h"
#include "SXDisplay.h"
#include "soui/IPopupPresenter.h"
#include "soui/SApplication.h"
#include "soui/SLog.h"
#include "soui/SMessageLoop.h"

namespace SOUI {

BOOL SMenu::LoadMenu(const std::u16string& resId) {
  SApplication* app = SApplication::getSingletonPtr();
  pugi::xml_document doc;
  if (!app || !app->LoadXmlDocument(doc, resId)) {
    SLOGFMTE("menu %s not found", S_CW2A(resId, CP_UTF8).c_str());
    return FALSE;
  }
  items_.clear();
  for (pugi::xml_node item : doc.document_element().children("item")) {
    // A non-empty "text" attribute wins; otherwise the element's own text content is the label.
    const char* text = *item.attribute("text").value() ? item.attribute("text").value() : item.text().get();
    items_.push_back(Item{item.attribute("id").as_uint(), S_CA2W(text, CP_UTF8), item.attribute("disable").as_bool()});
  }
  return TRUE;
}

BOOL SMenu::Choose(UINT id) {
  if (!tracking_) return FALSE;
  for (const Item& item : items_)
    if (item.id == id && !item.disabled) {
      chosen_ = id;
      tracking_ = false;
      return TRUE;
    }
  return FALSE;
}

void SMenu::Dismiss() {
  chosen_ = 0;
  tracking_ = false;
}

UINT SMenu::TrackPopupMenu(UINT flags, int x, int y, HWND owner, LPCRECT, int) {
  position_ = POINT{x, y};
  owner_ = owner;
  chosen_ = 0;
  tracking_ = true;
  IPopupPresenter* presenter = GetPopupPresenter();
  bool presented = presenter && presenter->PresentMenu(*this);
  // On a display a person chooses too, whoever else was told of the menu.
  std::unique_ptr<SMenuPopup> popup;
  if (xdisplay::Get()) {
    popup = std::make_unique<SMenuPopup>(*this);
    // A popup that failed to open is dropped, so the loop is not run for a window nobody sees.
    if (!popup->OpenAt(owner, position_)) popup.reset();
  }
  if (presented || popup) {
    // The loop also returns once a quit is posted, leaving chosen_ at 0 unless Choose ran first.
    SMessageLoop::ForCurrentThread().RunUntil([&] { return !tracking_ || (owner_ && !::IsWindow(owner_)); });
  } else {
    SLOGFMTI("popup menu dismissed: nobody to show it to");
  }
  // Cleared again so a Choose arriving after the loop is refused.
  tracking_ = false;
  popup.reset();
  if (presenter) presenter->OnMenuClosed(*this, chosen_);
  // 0 means dismissed, so nothing is posted and 0 is returned whatever the flags.
  if (chosen_ == 0) return 0;
  if (flags & TPM_RETURNCMD) return chosen_;
  ::PostMessageW(owner_, WM_COMMAND, MAKEWPARAM(chosen_, 0), 0);
  return TRUE;
}

}  // namespace SOUI
