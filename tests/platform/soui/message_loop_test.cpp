#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kit_fixture.h"
#include "soui/SHostDialog.h"
#include "soui/SHostWnd.h"
#include "soui/SMessageLoop.h"
#include "win32/testing.h"

namespace {

using namespace SOUI;
using kittest::KitApp;
using testsupport::TempFolder;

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
    app.UseFolder(folder.Path());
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

// What ends the application's loop, and the code Run returns for it. Each way is posted to the
// main window, so it happens inside the loop.
TEST(ApplicationLoop, RunReturnsTheCodeItsWindowEndsItWith) {
  enum Way { kDestroy, kQuit, kEndDialog, kQuitInsideAModalDialog };
  class MainDialog : public SHostDialog {
   public:
    MainDialog() : SHostDialog(u"LAYOUT:test") {}
    BOOL ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
      if (message != WM_USER) return SHostDialog::ProcessWindowMessage(window, message, wParam, lParam, result);
      int code = static_cast<int>(lParam);
      switch (wParam) {
        case kDestroy: DestroyWindow(); break;
        case kQuit: PostQuitMessage(code); break;
        case kEndDialog: EndDialog(code); break;
        case kQuitInsideAModalDialog: {
          SHostDialog inner(u"LAYOUT:test");
          PostMessage(WM_USER, kQuit, code);  // arrives inside the inner dialog's loop
          innerResult = inner.DoModal(m_hWnd);
          break;
        }
      }
      return TRUE;
    }
    INT_PTR innerResult = 0;
  };
  struct Case {
    const char* what;
    Way way;
    int expected;
  } cases[] = {
      {"the window destroyed", kDestroy, 0},
      {"PostQuitMessage", kQuit, 3},
      {"EndDialog of the main window", kEndDialog, 7},
      {"PostQuitMessage inside a modal dialog", kQuitInsideAModalDialog, 130},
  };
  KitApp app;
  TempFolder folder;
  kittest::WriteLayoutSkin(folder, "");
  app.UseFolder(folder.Path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MainDialog window;
    ASSERT_NE(window.Create(), nullptr);
    window.PostMessage(WM_USER, c.way, c.way == kDestroy ? 0 : c.expected);
    EXPECT_EQ(app->Run(window.m_hWnd), c.expected);
    if (c.way == kQuitInsideAModalDialog) {
      EXPECT_EQ(window.innerResult, IDCANCEL);
    }
    // The quit was taken: the next loop runs until its own end.
    if (window.IsWindow()) {
      window.PostMessage(WM_USER, kDestroy, 0);
      EXPECT_EQ(app->Run(window.m_hWnd), 0);
    }
  }
}

}  // namespace

namespace {
// A pipe as a source of the loop: it watches the read end and reads what came.
class PipeSource : public SOUI::SMessageLoop::WaitSource {
 public:
  PipeSource() { EXPECT_EQ(pipe(fds_), 0); }
  ~PipeSource() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  int WriteEnd() const { return fds_[1]; }
  void Prepare(std::vector<pollfd>& fds, int&) override { fds.push_back(pollfd{fds_[0], POLLIN, 0}); }
  void Dispatch(const pollfd* fds, size_t count) override {
    ASSERT_EQ(count, 1u);
    char byte;
    if ((fds[0].revents & POLLIN) && read(fds_[0], &byte, 1) == 1) received += byte;
  }
  std::string received;

 private:
  int fds_[2] = {-1, -1};
};
}  // namespace

// The loop sleeps on descriptors alone, with no timer of any kind: what another thread writes
// to a source's descriptor, and a wake from another thread, each end the sleep by themselves.
TEST(LoopWaits, ASourcesDescriptorAndAWakeFromAnotherThreadEndTheSleep) {
  SOUI::SMessageLoop& loop = SOUI::SMessageLoop::ForCurrentThread();
  PipeSource source;
  loop.AddWaitSource(&source);
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(write(source.WriteEnd(), "x", 1), 1);
  });
  loop.RunUntil([&] { return source.received == "x"; });
  writer.join();
  loop.RemoveWaitSource(&source);

  std::atomic<bool> flag{false};
  bool seen = false;
  int handler = loop.AddWakeHandler([&] { seen = flag.load(); });
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    flag = true;
    loop.Wake();
  });
  loop.RunUntil([&] { return seen; });
  waker.join();
  loop.RemoveWakeHandler(handler);
}
