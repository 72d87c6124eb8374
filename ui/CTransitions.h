// The loading window, the first window of a run: it asks the service whether a newer client
// exists, prompts when one does, then asks for the catalogue. Its result tells start-up whether
// the catalogue arrived (0), and so whether the main window opens; every other way out of it
// ends the program.
#pragma once

#include "soui/SHostWnd.h"
#include "soui/SNotifyCenter.h"

class EventGameAppUpdatelFinish;
class EventGameGetCatesFinish;

class CTransitions : public SOUI::SHostWnd, public SOUI::TAutoEventMapReg<CTransitions> {
 public:
  CTransitions();
  ~CTransitions() override;
  CTransitions(const CTransitions&) = delete;
  CTransitions& operator=(const CTransitions&) = delete;

  // 0 when the main window is to be opened, -1 otherwise.
  int GetResult() const { return m_result; }

  BOOL HandleEvent(SOUI::EventArgs* args) override;
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

  void OnAppUpdateFinish(EventGameAppUpdatelFinish* event);
  void OnGetCatesFinish(EventGameGetCatesFinish* event);

 private:
  // A modal "更新提示" box over this window with the event's UTF-8 message; the button pressed.
  int Prompt(const std::string& message, UINT style);
  void ShowLoadFailed();

  int m_result = -1;
};
