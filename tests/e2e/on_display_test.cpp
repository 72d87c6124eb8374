// The real program on a display of the test's own (Xvfb): its windows appear on the screen as
// their screenshots through automation show them, and real keys typed through X reach its
// controls.

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "MainWindowFixture.h"
#include "screen_support.h"

namespace {

using nlohmann::json;
using uitest::Image;
using uitest::ReadPng;

// Where the window's picture lies on the screen: the first place whose pixels on a grid over
// the whole window all match it.
std::optional<POINT> FindOnScreen(const Image& screen, const Image& window) {
  for (int y = 0; y + window.height <= screen.height; ++y)
    for (int x = 0; x + window.width <= screen.width; ++x) {
      bool all = true;
      for (int gy = 2; gy < window.height && all; gy += 7)
        for (int gx = 2; gx < window.width && all; gx += 7) all = uitest::SameColor(screen.At(x + gx, y + gy), window.At(gx, gy));
      if (all) return POINT{x, y};
    }
  return std::nullopt;
}

class ProgramOnDisplay : public e2e::MainWindowFixture {
 protected:
  // The window through the program's painter, and where the screen shows the same picture.
  std::optional<POINT> PlaceOnScreen(const std::string& layout) {
    std::string window = folder->Base() + "/" + layout + ".png", screen = folder->Base() + "/screen.png";
    std::optional<POINT> place;
    testsupport::WaitUntil([&] {
      if (!program->Request({{"cmd", "screenshot"}, {"window", layout}, {"path", window}})["ok"].get<bool>() ||
          !program->Request({{"cmd", "screenshot"}, {"path", screen}})["ok"].get<bool>())
        return false;
      place = FindOnScreen(ReadPng(screen), ReadPng(window));
      return place.has_value();
    });
    return place;
  }
  static void Xdo(const std::string& arguments) {
    ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments;
  }
};

TEST_F(ProgramOnDisplay, TheWindowsAppearAsTheirScreenshotsShowThemAndTakeRealKeys) {
  RUN_IN_OWN_NAMESPACES();
  Prepare();
  uitest::XServer server;
  ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
  // The web views keep the stand-in's panels, which the window's screenshot shows too.
  ASSERT_TRUE(Open({"DISPLAY=" + server.Display(), "PARVO_WEB_PAGES=0"}));
  setenv("DISPLAY", server.Display().c_str(), 1);

  // The main window, centred on the screen without a window manager's work area.
  std::optional<POINT> main = PlaceOnScreen("XML_MAINWND");
  ASSERT_TRUE(main.has_value()) << "the main window is not on the screen";
  EXPECT_EQ(main->x, (1920 - 960) / 2);
  EXPECT_EQ(main->y, (1080 - 600) / 2);

  // The login dialog over it; the phone number typed on the real keyboard reaches its edit,
  // Tab moves on to the code, and Escape closes the dialog.
  ASSERT_TRUE(Click("login")["ok"].get<bool>());
  ASSERT_TRUE(program->WaitForWindow("XML_login").is_object());
  std::optional<POINT> login = PlaceOnScreen("XML_login");
  ASSERT_TRUE(login.has_value()) << "the login dialog is not on the screen";
  json phone = ControlIn("XML_login", "phone_edit");
  int x = login->x + (phone["rect"][0].get<int>() + phone["rect"][2].get<int>()) / 2;
  int y = login->y + (phone["rect"][1].get<int>() + phone["rect"][3].get<int>()) / 2;
  Xdo("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
  Xdo("type --delay 30 13800138000");
  Xdo("key Tab");
  Xdo("type --delay 30 2468");
  EXPECT_TRUE(testsupport::WaitUntil([&] { return ControlIn("XML_login", "code_edit")["text"] == "2468"; }));
  EXPECT_EQ(ControlIn("XML_login", "phone_edit")["text"], "13800138000");
  Xdo("key Escape");
  EXPECT_TRUE(program->WaitForWindowGone("XML_login"));
  unsetenv("DISPLAY");
}

}  // namespace
