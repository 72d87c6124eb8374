// The WeChat login: the service's login page in a web view. When the user has signed in there,
// the page calls "onlogin" with the sign-in as JSON; the dialog stores it and ends with IDOK.
#pragma once

#include <string>

#include "soui/SHostDialog.h"
#include "wke/wke_types.h"

class Cwxlogin : public SOUI::SHostDialog {
 public:
  Cwxlogin();
  ~Cwxlogin() override;
  Cwxlogin(const Cwxlogin&) = delete;
  Cwxlogin& operator=(const Cwxlogin&) = delete;

  // Makes this the open WeChat dialog, the one a page's sign-in ends (openers call it right
  // before DoModal).
  void MakeOpenDialog();
  // The open WeChat dialog, or null once it is destroyed.
  static Cwxlogin* OpenDialog();

  BOOL HandleEvent(SOUI::EventArgs* args) override;
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
  LRESULT OnInitDialog();

  // The native function behind the page function "onlogin".
  static jsValue OnJsLogin(jsExecState state);
  // The login page's address: the API base URL and "wxlogin.php".
  static std::u16string PageUrl();
};
