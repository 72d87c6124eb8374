#include <thread>

#include "kit_fixture.h"
#include "soui/SHostWnd.h"
#include "soui/SMessageLoop.h"
#include "win32/testing.h"

namespace {

using namespace SOUI;
using kittest::KitApp;
using kittest::TempFolder;

class TimedWindow : public SHostWnd {
 public:
  TimedWindow() : SHostWnd(u"LAYOUT:test") {}
  BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
    if (message == WM_TIMER) timers.push_back(wParam);
    if (message == WM_USER) posted.push_back(lParam);
    return SHostWnd::ProcessWindowMessage(window, message, wParam, lParam, result);
  }
  std::vector<WPARAM> timers;
  std::vector<LPARAM> posted;
};

class MessageLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    kittest::WriteLayoutSkin(folder, "");
    app.UseFolder(folder.path());
    ASSERT_NE(window.Create(), nullptr);
    win32test::UseManualClock(50000);
  }
  void TearDown() override { win32test::UseRealClock(); }
  void Advance(ULONGLONG ms) {
    win32test::AdvanceClock(ms);
    SMessageLoop::ForCurrentThread().RunPending();
  }

  KitApp app;
  TempFolder folder;
  TimedWindow window;
};

TEST_F(MessageLoop, WindowTimersFollowTheTestClock) {
  window.SetTimer(1001, 30000);
  window.SetTimer(1002, 120000);
  Advance(29999);
  EXPECT_TRUE(window.timers.empty());
  Advance(1);
  EXPECT_EQ(window.timers, std::vector<WPARAM>{1001});
  Advance(90000);  // three periods at once come as one message, as Windows coalesces them
  EXPECT_EQ(window.timers, (std::vector<WPARAM>{1001, 1001, 1002}));

  window.SetTimer(1001, 30000);  // set again: replaced, counting from now
  Advance(29999);
  EXPECT_EQ(window.timers.size(), 3u);
  Advance(1);
  EXPECT_EQ(window.timers.size(), 4u);
  EXPECT_TRUE(window.KillTimer(1001));
  EXPECT_FALSE(window.KillTimer(1001));
  Advance(120000);
  EXPECT_EQ(window.timers, (std::vector<WPARAM>{1001, 1001, 1002, 1001, 1002}));

  window.DestroyWindow();
  Advance(120000);  // a destroyed window's timers are gone with it
  EXPECT_EQ(window.timers.size(), 5u);
}

TEST_F(MessageLoop, MessagesPostedFromOtherThreadsArriveInOrderOnTheWindowsThread) {
  HWND handle = window.m_hWnd;
  std::thread poster([handle] {
    for (LPARAM i = 0; i < 100; ++i) EXPECT_TRUE(PostMessageW(handle, WM_USER, 0, i));
  });
  poster.join();
  SMessageLoop::ForCurrentThread().RunUntil([&] { return window.posted.size() == 100; });
  for (LPARAM i = 0; i < 100; ++i) EXPECT_EQ(window.posted[static_cast<size_t>(i)], i);
  // A window of another thread takes no SendMessage, and a gone window no post.
  std::thread([handle] { EXPECT_EQ(SendMessageW(handle, WM_USER, 0, 7), 0); }).join();
  EXPECT_EQ(window.posted.size(), 100u);
  window.DestroyWindow();
  EXPECT_FALSE(PostMessageW(handle, WM_USER, 0, 0));
}

}  // namespace
