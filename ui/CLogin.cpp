/*
 * Runs the phone-number login dialog. WM_INITDIALOG finds the two check boxes and fills the
 * area-code combo. Named command and selection events are routed to handlers, and a timer drives
 * the countdown on the "getcode" link. Requests go out through the Curl singleton, and the result
 * comes back as EventGameLoginFinish, which either ends the dialog with IDOK or shows the failure
 * message.
 */
#include "CLogin.h"

#include <string>

#include "BSMessageBox.h"
#include "Cwxlogin.h"
#include "app/CApp.h"
#include "app/SessionSettings.h"
#include "app/TextConvert.h"
#include "events/EventGameLoginFinish.h"
#include "services/Curl.h"
#include "soui/SComboView.h"
#include "soui/SEdit.h"
#include "soui/SImageButton.h"
#include "soui/SLink.h"

namespace {

constexpr char16_t kPhoneMissing[] = u"手机号不能为空";
constexpr char16_t kCodeMissing[] = u"验证码不能为空";
constexpr char16_t kCueColor[] = u"#DF3A3A";
constexpr char16_t kResend[] = u"重新发送";
constexpr char16_t kLoggingIn[] = u"正在登陆.....";

std::u16string Decimal(int number) { return AnsiToWide(std::to_string(number)); }

// The edit's text, or empty when the layout lacks it.
std::u16string TextOf(SOUI::SWindow* window) { return window ? window->GetWindowText() : std::u16string(); }

void ShowCue(SOUI::SWindow* edit, const char16_t* cue) {
  edit->SetAttribute(u"cueText", cue);
  edit->SetAttribute(u"cueColor", kCueColor);
  edit->Invalidate();
}

}  // namespace

CLogin::CLogin() : SOUI::SHostDialog(u"LAYOUT:XML_login") {}

CLogin::~CLogin() = default;

BOOL CLogin::ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (message == WM_INITDIALOG) {
    // Either pointer is null when the layout lacks the control, and every later use checks for
    // that.
    m_remember = FindChildByName2<SOUI::SCheckBox>(u"rbg");
    m_autoLogin = FindChildByName2<SOUI::SCheckBox>(u"autologin");
    FillAreaCodes();
    // Enter after the code signs in: the layout's sign-in button has no id of its own.
    SetDefaultButton(FindChildByName(u"btn_login"));
  } else if (message == WM_TIMER && wParam == CodeCountdownTimer) {
    // The countdown tick still falls through to the base class below.
    OnCountdownTimer();
  }
  return SOUI::SHostDialog::ProcessWindowMessage(window, message, wParam, lParam, result);
}

BOOL CLogin::HandleEvent(SOUI::EventArgs* args) {
  switch (args->GetID()) {
    case EventGameLoginFinish::EventID:
      // Only when HandleResultEvent returns TRUE is the event consumed here; otherwise it reaches
      // the base handler.
      if (HandleResultEvent(args, this, &CLogin::OnLoginFinished)) return TRUE;
      break;
    case SOUI::EventCBSelChange::EventID:
      if (args->nameFrom == u"comboview_are") {
        OnAreaCodeSelChange(args);
        return TRUE;
      }
      break;
    case SOUI::EventCmd::EventID: {
      const std::u16string& name = args->nameFrom;
      // A click on "rbg" is consumed with no further action.
      if (name == u"rbg") return TRUE;
      if (name == u"autologin") {
        SyncRememberCheck();
        return TRUE;
      }
      if (name == u"btn_login") {
        OnLoginClick();
        return TRUE;
      }
      if (name == u"getcode") {
        OnGetCodeClick();
        return TRUE;
      }
      if (name == u"wxlogin") {
        ShowWxLogin();
        return TRUE;
      }
      break;
    }
    default:
      break;
  }
  return SOUI::SHostDialog::HandleEvent(args);
}

void CLogin::FillAreaCodes() {
  auto* combo = FindChildByName2<SOUI::SComboView>(u"comboview_are");
  if (!combo) return;
  // Without an app instance the list is empty and the combo only shows the default code.
  std::vector<AreaCodeInfo> codes = CApp::GetInstance() ? CApp::GetInstance()->GetAreaCodes() : std::vector<AreaCodeInfo>();
  m_areaCodes.Attach(new CAreaCodeAdapter(combo->GetListView()));
  combo->GetListView()->SetAdapter(m_areaCodes);
  m_areaCodes->SetEntries(std::move(codes));
  // Until a selection is made, the combo shows kDefaultAreaCode as decimal text.
  combo->SetWindowText(Decimal(kDefaultAreaCode));
  combo->Invalidate();
}

void CLogin::OnGetCodeClick() {
  SOUI::SWindow* phoneEdit = FindChildByName2<SOUI::SEdit>(u"phone_edit");
  std::u16string phone = TextOf(phoneEdit);
  if (phone.empty()) {
    if (phoneEdit) ShowCue(phoneEdit, kPhoneMissing);
    return;
  }
  std::u16string areaCode = TextOf(FindChildByName2<SOUI::SComboView>(u"comboview_are"));
  // The request text is the combo's code, a colon, then the phone number, such as "86:" followed
  // by the digits.
  if (Curl* curl = Curl::getSingletonPtr()) curl->GetCode(WideToAnsi(areaCode + u":" + phone));
  // The countdown starts even when no Curl singleton exists.
  SetTimer(CodeCountdownTimer, kCodeCountdownPeriodMs);
}

void CLogin::OnCountdownTimer() {
  auto* link = FindChildByName2<SOUI::SLink>(u"getcode");
  // Each tick shows the remaining seconds and then decrements. With m_countdown at 3, the ticks
  // show "3 s", "2 s" and "1 s", and the fourth tick restores the link, resets the counter and
  // stops the timer.
  if (m_countdown != 0) {
    if (link) {
      link->SetWindowText(Decimal(m_countdown) + u" s");
      link->EnableWindow(FALSE);
      link->Invalidate();
    }
    --m_countdown;
    return;
  }
  if (link) {
    link->SetWindowText(kResend);
    link->EnableWindow(TRUE);
    link->Invalidate();
  }
  m_countdown = kCodeCountdownSeconds;
  KillTimer(CodeCountdownTimer);
}

void CLogin::OnLoginClick() {
  SOUI::SWindow* phoneEdit = FindChildByName2<SOUI::SEdit>(u"phone_edit");
  std::u16string phone = TextOf(phoneEdit);
  // Unlike OnGetCodeClick, a missing edit does not block sign-in; only an edit that exists but is
  // empty does.
  if (phoneEdit && phone.empty()) {
    ShowCue(phoneEdit, kPhoneMissing);
    return;
  }
  SOUI::SWindow* codeEdit = FindChildByName2<SOUI::SEdit>(u"code_edit");
  std::u16string code = TextOf(codeEdit);
  if (codeEdit && code.empty()) {
    ShowCue(codeEdit, kCodeMissing);
    return;
  }
  if (m_remember && m_remember->IsChecked()) SetUserName(WideToAnsi(phone));
  if (m_autoLogin && m_autoLogin->IsChecked() && CApp::GetInstance()) CApp::GetInstance()->SetAutoLogin(true);
  ShowLoginBusy(true);
  if (Curl* curl = Curl::getSingletonPtr()) curl->GamesLogin(WideToAnsi(phone), WideToAnsi(code));
}

void CLogin::OnLoginFinished(EventGameLoginFinish* event) {
  // Any code other than kSignInFailed ends the dialog with IDOK.
  if (event->code == kSignInFailed) {
    ShowLoginBusy(false);
    BSMessageBox box;
    box.MessageBox(m_hWnd, Utf8ToWide(event->message), u"提示", MB_OK);
    return;
  }
  EndDialog(IDOK);
}

// Busy, "onlogin" says so and is disabled; a failed login gives it back its text from before.
void CLogin::ShowLoginBusy(bool busy) {
  auto* status = FindChildByName2<SOUI::SImageButton>(u"onlogin");
  if (!status) return;
  // The idle text is saved only while the button is enabled, so a second busy call cannot save
  // kLoggingIn as the text to restore.
  if (busy && status->IsDisabled() == FALSE) m_idleLoginText = status->GetWindowText();
  status->SetWindowText(busy ? std::u16string(kLoggingIn) : m_idleLoginText);
  status->EnableWindow(busy ? FALSE : TRUE);
  status->Invalidate();
}

void CLogin::SyncRememberCheck() {
  if (!m_remember || !m_autoLogin) return;
  // Checking auto-login checks "remember" as well, and unchecking it clears "remember".
  m_remember->SetCheck(m_autoLogin->IsChecked());
  m_remember->Invalidate();
}

void CLogin::ShowWxLogin() {
  Cwxlogin wx;
  wx.MakeOpenDialog();
  // OK from the Cwxlogin dialog also ends this dialog with IDOK.
  if (wx.DoModal(m_hWnd) == IDOK) EndDialog(IDOK);
}

void CLogin::OnAreaCodeSelChange(SOUI::EventArgs* args) {
  auto* change = static_cast<SOUI::EventCBSelChange*>(args);
  auto* combo = static_cast<SOUI::SWindow*>(args->sender);
  // nCurSel of -1 means nothing is selected, and the sender must be a combo view before it is
  // used.
  if (change->nCurSel == -1 || !combo || !combo->IsClass(SOUI::SComboView::GetClassName()) || !m_areaCodes) return;
  AreaCodeInfo entry;
  if (!m_areaCodes->GetEntry(change->nCurSel, entry)) return;
  // The chosen code replaces the combo's text, so a later OnGetCodeClick sends it.
  m_areaCode = entry.code;
  combo->SetWindowText(Decimal(m_areaCode));
  combo->Invalidate();
}
