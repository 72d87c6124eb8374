/*
 * Picks the message box's icon by showing the one image control that matches the style's icon bits
 * and hiding the others.
 */
#include "BSMessageBox.h"

namespace {

// Changes the window's own visibility only when it differs, repainting at once.
void SetShown(SOUI::SWindow* window, bool shown) {
  if (window && (window->IsVisible() != FALSE) != shown) window->SetVisible(shown ? TRUE : FALSE, TRUE);
}

}  // namespace

BOOL BSMessageBox::SelectIcon(UINT type) {
  SOUI::SWindow* icon = FindChildByName(u"msgicon");
  if (!icon) return FALSE;
  // "msgicon" is hidden whatever the style, so a style whose icon bits match no entry below ends
  // up with no icon shown.
  SetShown(icon, false);
  struct Choice {
    UINT bits;
    const char16_t* image;
  };
  static const Choice kImages[] = {
      {MB_ICONQUESTION, u"img_icon_question"},
      {MB_ICONEXCLAMATION, u"img_icon_exclamation"},
      {MB_ICONINFORMATION, u"img_icon_information"},
  };
  // For example, MB_OK | MB_ICONQUESTION masks to MB_ICONQUESTION, so only "img_icon_question" is
  // shown.
  UINT bits = type & MB_ICONMASK;
  for (const Choice& choice : kImages) SetShown(FindChildByName(choice.image), choice.bits == bits);
  return TRUE;
}
