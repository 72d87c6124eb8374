// A popup menu from the skin ("SMENU:menu_game"):
//   <menu><item id="1">退出登录</item><item id="6">退出</item></menu>
// Tracking it goes through the popup presenter (IPopupPresenter.h) and, on a display, a popup
// window of its own that a person chooses from; with neither it is dismissed.
// A chosen item is posted to the owner as WM_COMMAND, or returned with TPM_RETURNCMD.
#pragma once

#include <string>
#include <vector>

#include <winuser.h>

namespace SOUI {

class SMenu {
 public:
  struct Item {
    UINT id;
    std::u16string text;
    bool disabled;
  };

  BOOL LoadMenu(const std::u16string& resId);
  // Nonzero when an item was chosen (its id with TPM_RETURNCMD), 0 when dismissed.
  UINT TrackPopupMenu(UINT flags, int x, int y, HWND owner, LPCRECT exclude = nullptr, int scale = 100);

  const std::vector<Item>& GetItems() const { return items_; }
  POINT GetPosition() const { return position_; }
  HWND GetOwner() const { return owner_; }
  // For a presenter: ends the tracking with the item (an id the menu has, not disabled) or none.
  BOOL Choose(UINT id);
  void Dismiss();

 private:
  std::vector<Item> items_;
  POINT position_{};
  HWND owner_ = nullptr;
  bool tracking_ = false;
  UINT chosen_ = 0;
};

}  // namespace SOUI
