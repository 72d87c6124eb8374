// The windows on a real X server (Xvfb, started by the test on a free display and ended by it):
// the screen shows what the painter paints, and real pointer input from xdotool drives the
// controls.
#include <sys/socket.h>
#include <sys/un.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "BSMessageBox.h"
#include "soui/IPopupPresenter.h"
#include "soui/SHostWnd.h"
#include "soui/SMessageBoxImpl.h"
#include "soui/SMessageLoop.h"
#include "soui/SRenderFactory_Cairo.h"
#include "test_support.h"
#include "ui_test_support.h"

namespace {

// True once a server listens on the Unix socket.
bool Accepts(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// Xvfb on a display number nobody holds; when another server takes the number first, the next
// one is tried.
class XServer {
 public:
  XServer() {
    for (int number = 60; number < 100 && display_.empty(); ++number) {
      if (access(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), F_OK) == 0) continue;
      std::string name = ":" + std::to_string(number);
      pid_ = fork();
      if (pid_ == 0) {
        execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", nullptr);
        _exit(127);
      }
      bool exited = false;
      bool ready = testsupport::WaitUntil([&] {
        exited = waitpid(pid_, nullptr, WNOHANG) == pid_;
        if (exited) return true;
        return Accepts("/tmp/.X11-unix/X" + std::to_string(number));
      }, std::chrono::seconds(10));
      if (ready && !exited) display_ = name;
      else if (!exited) Stop();
    }
  }
  ~XServer() { Stop(); }
  const std::string& Display() const { return display_; }

 private:
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  pid_t pid_ = -1;
  std::string display_;
};

using uitest::Image;
using uitest::ReadPng;

bool Same(const unsigned char* a, const unsigned char* b) {
  return std::abs(a[0] - b[0]) <= 2 && std::abs(a[1] - b[1]) <= 2 && std::abs(a[2] - b[2]) <= 2;
}

// A loading window whose close button closes it.
class ClosingWindow : public SOUI::SHostWnd {
 public:
  ClosingWindow() : SHostWnd(u"LAYOUT:XML_Loading") {}
  BOOL HandleEvent(SOUI::EventArgs* args) override {
    if (args->nameFrom != u"btn_close") return FALSE;
    DestroyWindow();
    return TRUE;
  }
};

// Clicks the second button of every box once it is on the screen, through X.
class BoxClicker : public SOUI::IPopupPresenter {
 public:
  // Leaves the box to the display.
  bool PresentMessageBox(SOUI::SMessageBoxImpl& box) override {
    ownerWasDisabled = false;
    SOUI::SMessageBoxImpl* shown = &box;
    timer_ = SOUI::SMessageLoop::ForCurrentThread().AddRealTimer(300, [this, shown] {
      SOUI::SMessageLoop::ForCurrentThread().RemoveRealTimer(timer_);
      ownerWasDisabled = !::IsWindowEnabled(shown->GetOwner());
      RECT place{}, button = shown->FindChildByName(u"button2nd")->GetWindowRect();
      ::GetWindowRect(shown->m_hWnd, &place);
      std::string click = "xdotool mousemove " + std::to_string(place.left + (button.left + button.right) / 2) + " " +
                          std::to_string(place.top + (button.top + button.bottom) / 2) + " click 1";
      EXPECT_EQ(std::system(click.c_str()), 0);
    });
    // Should the click not reach it, the box ends with OK after a while rather than never.
    giveUp_ = SOUI::SMessageLoop::ForCurrentThread().AddRealTimer(5000, [this, shown] {
      SOUI::SMessageLoop::ForCurrentThread().RemoveRealTimer(giveUp_);
      shown->Answer(IDOK);
    });
    return false;
  }
  void OnMessageBoxClosed(SOUI::SMessageBoxImpl&, int) override {
    SOUI::SMessageLoop::ForCurrentThread().RemoveRealTimer(giveUp_);
  }
  bool PresentMenu(SOUI::SMenu&) override { return false; }
  void OnMenuClosed(SOUI::SMenu&, UINT) override {}
  bool ownerWasDisabled = false;

 private:
  int timer_ = 0;
  int giveUp_ = 0;
};

// Runs the UI loop until the condition holds or a few seconds went by.
bool RunUntil(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  bool timedOut = false;
  SOUI::SMessageLoop::ForCurrentThread().RunUntil([&] {
    timedOut = std::chrono::steady_clock::now() > deadline;
    return timedOut || done();
  });
  return !timedOut;
}

TEST(XWindows, TheScreenShowsThePaintedWindowAndTakesRealInput) {
  XServer server;
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  setenv("DISPLAY", server.Display().c_str(), 1);
  testsupport::TempFolder folder;
  Image strip = ReadPng(PARVO_SOURCE_DIR "/skin/image/image_close_png.png");
  // A thread of its own: the display is looked for once per UI thread.
  std::thread ui([&] {
    uitest::KitFixture kit{true, true};
    ASSERT_TRUE(SOUI::IsDisplayReachable());
    ClosingWindow window;
    ASSERT_TRUE(window.Create(nullptr, 100, 80));
    window.ShowWindow(SW_SHOW);
    RECT close = window.FindChildByName(u"btn_close")->GetWindowRect();
    int x = 100 + (close.left + close.right) / 2, y = 80 + (close.top + close.bottom) / 2;
    std::string screen = folder / "screen.png", error;
    auto screenPixelIs = [&](const unsigned char* color) {
      Image shot = SOUI::CaptureScreenToPng(screen, error) ? ReadPng(screen) : Image{};
      return shot.width == 1920 && Same(shot.At(x, y), color);
    };
    EXPECT_TRUE(RunUntil([&] { return screenPixelIs(strip.At(0, 0)); })) << "the close button is not on the screen";

    // Hovering shows the button's second state on the screen and in the window's screenshot.
    std::string move = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y);
    ASSERT_EQ(std::system(move.c_str()), 0);
    EXPECT_TRUE(RunUntil([&] { return screenPixelIs(strip.At(1, 0)); })) << "no hover state on the screen";
    std::string painted = folder / "window.png";
    ASSERT_TRUE(SOUI::PaintWindowToPng(window, painted, error)) << error;
    Image shot = ReadPng(painted);
    EXPECT_TRUE(Same(shot.At(x - 100, y - 80), strip.At(1, 0)));

    // A message box on the display waits for a person: a real click on its second button.
    pugi::xml_document layout;
    ASSERT_TRUE(layout.load_file(PARVO_SOURCE_DIR "/skin/layout/messagebox.xml"));
    ASSERT_TRUE(SOUI::SMessageBoxImpl::SetMsgTemplate(layout.child("SOUI")));
    BoxClicker clicker;
    SOUI::SetPopupPresenter(&clicker);
    BSMessageBox box;
    EXPECT_EQ(box.MessageBox(window.m_hWnd, u"确定要退出吗？", u"提示", MB_OKCANCEL | MB_ICONQUESTION), IDCANCEL);
    SOUI::SetPopupPresenter(nullptr);
    EXPECT_TRUE(clicker.ownerWasDisabled);

    // A real click on the close button closes the window.
    HWND handle = window.m_hWnd;
    ASSERT_EQ(std::system(move.c_str()), 0);
    ASSERT_EQ(std::system("xdotool click 1"), 0);
    EXPECT_TRUE(RunUntil([&] { return !::IsWindow(handle); })) << "the click did not close the window";
  });
  ui.join();
  unsetenv("DISPLAY");
}

}  // namespace
