// The main window's minimise button on a display of the test's own: under a window manager
// (openbox) the window is iconified as ICCCM asks and comes back when the manager restores it;
// without one it hides. Either way a second start brings it back.

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MainWindowFixture.h"
#include "screen_support.h"

namespace {

const char kTitle[] = "Parvo加速器";
// WM_STATE's states (ICCCM).
constexpr long kNormalState = 1;
constexpr long kIconicState = 3;

class Minimising : public e2e::MainWindowFixture {
 protected:
  // Xvfb, openbox on it when asked, then the program up to its main window.
  void OpenOnDisplay(bool withManager) {
    ASSERT_FALSE(server_.Display().empty()) << "Xvfb did not start";
    screen_ = std::make_unique<uitest::ScreenWindows>(server_.Display());
    ASSERT_TRUE(screen_->Opened());
    if (withManager) {
      manager_ = std::make_unique<uitest::WindowManager>(server_.Display());
      ASSERT_TRUE(manager_->Running()) << "openbox did not take the screen: " << manager_->Errors();
    }
    environment_ = {"DISPLAY=" + server_.Display(), "PARVO_WEB_PAGES=0", "PARVO_API_BASE_URL=" + backend->BaseUrl(),
                    "PARVO_ACC_SOCKET_URL=" + backend->AccUrl()};
    ASSERT_TRUE(Open(environment_));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return (window_ = screen_->Find(kTitle)) != 0 && screen_->Viewable(window_); }))
        << "the main window is not on the screen";
  }
  // A second start of the program, which brings the first one's main window forward and ends.
  void StartAgain() {
    programtest::ProgramFolder::Options options;
    options.automation = false;
    options.environment = environment_;
    EXPECT_EQ(folder->Start(options).Wait(), 255);
  }
  bool Shown() { return screen_->Viewable(window_); }
  bool ShownAs(long state) { return screen_->ManagerState(window_) == state && Shown() == (state == kNormalState); }

  uitest::XServer server_;
  std::unique_ptr<uitest::ScreenWindows> screen_;
  std::unique_ptr<uitest::WindowManager> manager_;
  std::vector<std::string> environment_;
  unsigned long window_ = 0;
};

TEST_F(Minimising, UnderAWindowManagerTheWindowIsIconifiedAndComesBackWhenRestored) {
  RUN_IN_OWN_NAMESPACES();
  Prepare();
  ASSERT_NO_FATAL_FAILURE(OpenOnDisplay(true));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return ShownAs(kNormalState); }));

  ASSERT_TRUE(Click("btn_min")["ok"].get<bool>());
  EXPECT_TRUE(testsupport::WaitUntil([&] { return ShownAs(kIconicState); }))
      << "WM_STATE " << screen_->ManagerState(window_) << ", shown " << Shown();

  // The manager restores it (as its task list does); a second minimise works as the first.
  std::string restore = "DISPLAY=" + server_.Display() + " xdotool windowactivate " + std::to_string(window_);
  ASSERT_EQ(std::system(restore.c_str()), 0) << restore;
  EXPECT_TRUE(testsupport::WaitUntil([&] { return ShownAs(kNormalState); }))
      << "WM_STATE " << screen_->ManagerState(window_) << ", shown " << Shown();
  ASSERT_TRUE(Click("btn_min")["ok"].get<bool>());
  EXPECT_TRUE(testsupport::WaitUntil([&] { return ShownAs(kIconicState); }));

  StartAgain();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return ShownAs(kNormalState); }))
      << "WM_STATE " << screen_->ManagerState(window_) << ", shown " << Shown();
}

TEST_F(Minimising, WithoutAWindowManagerTheWindowHidesUntilASecondStart) {
  RUN_IN_OWN_NAMESPACES();
  Prepare();
  ASSERT_NO_FATAL_FAILURE(OpenOnDisplay(false));

  ASSERT_TRUE(Click("btn_min")["ok"].get<bool>());
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !Shown(); })) << "the minimised window is still on the screen";

  StartAgain();
  EXPECT_TRUE(testsupport::WaitUntil([&] { return Shown(); })) << "a second start did not bring the window back";
  // Back as it was: the button minimises it again.
  ASSERT_TRUE(Click("btn_min")["ok"].get<bool>());
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !Shown(); }));
}

}  // namespace
