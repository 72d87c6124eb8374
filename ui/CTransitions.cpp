/*
 * Runs start-up's loading window. Setting it up starts the update check, whose answer arrives as
 * an event; when no update is taken, the catalogue request follows. The catalogue's answer either
 * sets the result to 0 and closes the window, or shows the failure. Both answers come through
 * HandleEvent, which passes them to the On*Finish methods.
 */
#include "CTransitions.h"

#include <winuser.h>

#include "BSMessageBox.h"
#include "ShellOpenUrl.h"
#include "events/EventGameAppUpdatelFinish.h"
#include "events/EventGameGetCatesFinish.h"
#include "services/Curl.h"
#include "soui/SString.h"

namespace {

constexpr char16_t kLoadFailed[] = u"加载失败，请关闭后重试";

}  // namespace

CTransitions::CTransitions() : SHostWnd(u"LAYOUT:XML_Loading") {}

// The bases go in reverse order: the event map is unsubscribed first, then the host window is
// destroyed, so no event reaches a window being torn down.
CTransitions::~CTransitions() = default;

int CTransitions::Prompt(const std::string& message, UINT style) {
  BSMessageBox box;
  // The UTF-8 message is converted to wide text; the box is modal over this window, so the call
  // returns only once a button is pressed.
  return box.MessageBox(m_hWnd, SOUI::S_CA2W(message, CP_UTF8), u"更新提示", style, 100);
}

BOOL CTransitions::ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_INITDIALOG:
      // The update check starts when the window is set up; its answer comes back as
      // EventGameAppUpdatelFinish.
      Curl::getSingleton().AppUpdate();
      result = 0;
      return TRUE;
    case WM_CLOSE:
      // Closing destroys the window and leaves m_result as it is.
      DestroyWindow();
      result = 0;
      return TRUE;
    default:
      return SHostWnd::ProcessWindowMessage(window, message, wParam, lParam, result);
  }
}

BOOL CTransitions::HandleEvent(SOUI::EventArgs* args) {
  switch (args->GetID()) {
    case SOUI::EventCmd::EventID:
      if (args->nameFrom != u"btn_close") break;
      DestroyWindow();
      return TRUE;
    case EventGameAppUpdatelFinish::EventID:
      if (HandleResultEvent(args, this, &CTransitions::OnAppUpdateFinish)) return TRUE;
      break;
    case EventGameGetCatesFinish::EventID:
      if (HandleResultEvent(args, this, &CTransitions::OnGetCatesFinish)) return TRUE;
      break;
  }
  return SHostWnd::HandleEvent(args);
}

void CTransitions::OnAppUpdateFinish(EventGameAppUpdatelFinish* event) {
  switch (event->code) {
    case kUpdateAvailable:
      // A forced update offers only OK and always goes on to the download page; an optional one
      // goes there only on OK, and any other answer moves on to the catalogue.
      if (event->force != 0) {
        Prompt(event->message, MB_OK);
      } else if (Prompt(event->message, MB_OKCANCEL) != IDOK) {
        Curl::getSingleton().GetData();
        return;
      }
      // The page opens after the modal box has closed, and the window is destroyed with m_result
      // still -1.
      ShellOpenUrl(SOUI::S_CA2W(event->url, CP_ACP));
      DestroyWindow();
      return;
    case kNoUpdate:
      // With no update the catalogue is asked for, and its answer ends in OnGetCatesFinish.
      Curl::getSingleton().GetData();
      return;
    case kUpdateCheckFailed:
      Prompt(event->message, MB_OK);
      DestroyWindow();
      return;
    default:
      return;  // the window waits to be closed
  }
}

void CTransitions::OnGetCatesFinish(EventGameGetCatesFinish* event) {
  if (event->code == kCatalogueReady) {
    // The result is set before the window is destroyed, so whoever reads it afterwards sees 0.
    m_result = 0;
    DestroyWindow();
    return;
  }
  // The window stays open with m_result -1 until the user closes it.
  ShowLoadFailed();
  Prompt(event->message, MB_OK);
}

// Only the close button works once the catalogue failed: the window stops saying it loads.
void CTransitions::ShowLoadFailed() {
  if (SOUI::SWindow* image = FindChildByName(u"loading_image")) image->SetVisible(FALSE, TRUE);
  if (SOUI::SWindow* text = FindChildByName(u"loading_text")) {
    text->SetWindowText(kLoadFailed);
    text->Invalidate();
  }
}
