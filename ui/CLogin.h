// The phone login: the number, the SMS code with its request and countdown, the area code
// chosen from the catalogue's list, and the hand-over to the WeChat login. It ends with IDOK
// once a login has succeeded.
#pragma once

#include <string>

#include "CAreaCodeAdapter.h"
#include "soui/CAutoRefPtr.h"
#include "soui/SCheckBox.h"
#include "soui/SHostDialog.h"
#include "soui/SNotifyCenter.h"

class EventGameLoginFinish;

// The dialog's countdown before a new SMS code may be requested, on its own window.
enum LoginDialogTimer : UINT_PTR {
  CodeCountdownTimer = 10000,
};
constexpr UINT kCodeCountdownPeriodMs = 1000;
constexpr int kCodeCountdownSeconds = 60;
constexpr int kDefaultAreaCode = 86;

class CLogin : public SOUI::SHostDialog, public SOUI::TAutoEventMapReg<CLogin> {
 public:
  CLogin();
  ~CLogin() override;
  CLogin(const CLogin&) = delete;
  CLogin& operator=(const CLogin&) = delete;

  BOOL HandleEvent(SOUI::EventArgs* args) override;
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

  int AreaCode() const { return m_areaCode; }
  int Countdown() const { return m_countdown; }

 private:
  void FillAreaCodes();
  void OnGetCodeClick();
  void OnCountdownTimer();
  void OnLoginClick();
  void OnLoginFinished(EventGameLoginFinish* event);
  void ShowLoginBusy(bool busy);
  void SyncRememberCheck();
  void ShowWxLogin();
  void OnAreaCodeSelChange(SOUI::EventArgs* args);

  SOUI::SCheckBox* m_remember = nullptr;
  SOUI::SCheckBox* m_autoLogin = nullptr;
  SOUI::CAutoRefPtr<CAreaCodeAdapter> m_areaCodes;
  int m_areaCode = kDefaultAreaCode;
  int m_countdown = kCodeCountdownSeconds;
  std::u16string m_idleLoginText;  // "onlogin"'s text while no login is under way
};
