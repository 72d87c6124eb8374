/*
 * Sets up in-process dialogs, in order: a private working folder, the notify centre with the
 * login-finish event registered, the application state and the configuration. The destructor
 * releases them in reverse order and returns to the previous folder. RunModal posts the steps
 * ahead of a close check that reposts itself until `until` holds or 20 seconds pass.
 */
#include "dialog_test_support.h"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "EventGameLoginFinish.h"
#include "soui/SUiThreadQueue.h"

namespace uitest {

DialogFixture::DialogFixture(bool painting) : kit(true, painting) {
  // If the folder cannot be read, the text is left empty so the destructor does not change back.
  if (getcwd(previous_, sizeof previous_) != previous_) previous_[0] = '\0';
  // If the change fails, the centre, app and config stay null.
  if (chdir(folder.Path().c_str()) != 0) return;
  center = std::make_unique<SOUI::SNotifyCenter>();
  RegisterResultEvent<EventGameLoginFinish>();
  app = std::make_unique<CApp>();
  config = std::make_unique<CINIConfig>();
}

DialogFixture::~DialogFixture() {
  config.reset();
  app.reset();
  center.reset();
  if (previous_[0] && chdir(previous_) != 0) previous_[0] = '\0';
}

INT_PTR DialogFixture::RunModal(SOUI::SHostDialog& dialog, std::vector<std::function<void()>> steps, bool* stillOpen,
                                std::function<bool()> until) {
  if (stillOpen) *stillOpen = false;
  SOUI::SUiThreadQueue queue;
  for (auto& step : steps) queue.Post(std::move(step));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Reposts itself every 5 ms while `until` is false and the deadline is ahead. It then records
  // whether the dialog was still running and ends it.
  std::function<void()> close = [&] {
    // Polls while the loop delivers what the test waits for (results come by the notify centre).
    if (until && !until() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      queue.Post(close);
      return;
    }
    if (stillOpen) *stillOpen = dialog.IsModalRunning();
    dialog.EndDialog(IDCANCEL);
  };
  queue.Post(close);
  return dialog.DoModal();
}

}  // namespace uitest
