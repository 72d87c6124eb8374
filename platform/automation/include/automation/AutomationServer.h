// UI automation for tests: when started, the program serves JSON lines on a Unix socket that
// only its user may reach, and every message box and popup menu waits to be answered through
// it. Requests run on the UI thread, in the order they arrive, inside whatever message loop
// runs (a modal box's included). Each request is one JSON object with "cmd"; each reply is one
// JSON object with "ok" (and "error" when false), echoing the request's "id" when it has one.
//
//   {"cmd":"windows"}                         the open host windows, the modal ones marked
//   {"cmd":"tree","window":W}                 the control tree of window W (a layout name)
//   {"cmd":"get","window":W,"name":N}         one control with its attributes
//   {"cmd":"click","window":W,"name":N}       clicks the control
//   {"cmd":"type","window":W,"name":N,"text":T}  refused, untouched, if N takes no typing;
//                                             N is clicked for the focus unless it holds it
//   {"cmd":"click-item","window":W,"list":L,"index":I[,"name":N]}
//   {"cmd":"answer","result":"IDOK"}          ends the newest open message box
//   {"cmd":"menu","item":N}                   chooses an item of the open menu (0 dismisses)
//   {"cmd":"advance","ms":N}                  moves the test clock (only with it)
//   {"cmd":"select","window":W,"name":N,"index":I}  chooses item I of combo box N
//   {"cmd":"page-call","window":W,"name":V,"function":F,"args":[...]}
//                                             calls page function F as web view V's page would
//   {"cmd":"choose-file","path":P}            answers the open file chooser ({"cancel":true}
//                                             cancels it); "windows" lists the open one as
//                                             "GetOpenFileNameW"
//
// A request whose action opens a message box, a menu or the file chooser is answered as soon
// as it is open, otherwise when the action is over.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "soui/IPopupPresenter.h"

namespace automation {

struct AutomationOptions {
  std::string socketPath;
  // "advance" moves win32test's manual clock; without it the command is refused.
  bool testClock = false;
  // The name template message boxes are reported under (the layout the program loads the
  // template from).
  std::string messageBoxLayout = "messagebox";
};

class AutomationServer final : public SOUI::IPopupPresenter {
 public:
  AutomationServer();
  AutomationServer(const AutomationServer&) = delete;
  AutomationServer& operator=(const AutomationServer&) = delete;
  // UI thread: stops serving and removes the presenter.
  ~AutomationServer();

  // UI thread. Listens and becomes the kit's popup presenter and the file chooser; false, with
  // the reason in `why`, when the socket cannot be served (another server has it, its path or
  // folder is not safe to serve from, or it cannot be bound).
  bool Start(const AutomationOptions& options, std::string& why);

  bool PresentMessageBox(SOUI::SMessageBoxImpl& box) override;
  void OnMessageBoxClosed(SOUI::SMessageBoxImpl& box, int result) override;
  bool PresentMenu(SOUI::SMenu& menu) override;
  void OnMenuClosed(SOUI::SMenu& menu, UINT chosen) override;
  void OnModalDialogStarting(SOUI::SHostDialog& dialog) override;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace automation
