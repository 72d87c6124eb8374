// What the program's dialogs need around them in-process: the kit with the real skin, the notify
// centre, the application state and a sys.ini in a working folder of the test's own; and a modal
// run driven by steps that run inside the dialog's own loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CApp.h"
#include "CINIConfig.h"
#include "soui/IPopupPresenter.h"
#include "soui/SHostDialog.h"
#include "soui/SMessageBoxImpl.h"
#include "soui/SNotifyCenter.h"
#include "test_support.h"
#include "ui_test_support.h"

namespace uitest {

// Notes the text and caption of each message box and lets its default button answer it.
class BoxRecorder : public SOUI::IPopupPresenter {
 public:
  bool PresentMessageBox(SOUI::SMessageBoxImpl& box) override {
    texts.push_back(box.GetText());
    captions.push_back(box.GetCaption());
    return false;
  }
  void OnMessageBoxClosed(SOUI::SMessageBoxImpl&, int) override {}
  bool PresentMenu(SOUI::SMenu&) override { return false; }
  void OnMenuClosed(SOUI::SMenu&, UINT) override {}
  std::vector<std::u16string> texts, captions;
};

class DialogFixture {
 public:
  explicit DialogFixture(bool painting = false);
  ~DialogFixture();

  // Runs the dialog modally; each step runs in turn inside its loop, once the dialog is
  // initialised. Then, once `until` holds (at once without it; at most 20 s), a dialog still
  // open is closed (IDCANCEL) by the fixture and `stillOpen` tells so.
  INT_PTR RunModal(SOUI::SHostDialog& dialog, std::vector<std::function<void()>> steps, bool* stillOpen = nullptr,
                   std::function<bool()> until = nullptr);

  KitFixture kit;
  std::unique_ptr<SOUI::SNotifyCenter> center;
  std::unique_ptr<CApp> app;
  std::unique_ptr<CINIConfig> config;
  testsupport::TempFolder folder{"parvo-dialog"};

 private:
  char previous_[4096] = {};
};

}  // namespace uitest
