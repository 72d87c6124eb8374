// The real program on a display of the test's own (Xvfb): its windows appear on the screen as
// their screenshots through automation show them, real keys typed through X reach its controls,
// the keyboard goes to the window that appears or is clicked, tips show where the pointer rests,
// and the lists, tiles and the menu look as the skin draws them.

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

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

// A colour of the skin, "#rrggbb", as the screenshots' pixels hold it.
struct Rgb {
  explicit Rgb(const char* hex) {
    for (int i = 0; i < 3; ++i) bytes[i] = static_cast<unsigned char>(std::stoi(std::string(hex + 1 + 2 * i, 2), nullptr, 16));
  }
  unsigned char bytes[3];
};

int Lightness(const unsigned char* pixel) { return (pixel[0] * 3 + pixel[1] * 6 + pixel[2]) / 10; }

// The control of that name in a "tree" reply, item panels included; null when there is none.
json FindIn(const json& node, const std::string& name) {
  if (!node.is_object()) return nullptr;
  if (node.value("name", "") == name) return node;
  for (const char* key : {"children", "items"})
    for (const json& child : node.value(key, json::array()))
      if (json found = FindIn(child, name); !found.is_null()) return found;
  return nullptr;
}

class ProgramOnDisplay : public e2e::MainWindowFixture {
 protected:
  // Inside the test's own namespaces: Xvfb, then the program on it.
  void OpenOnDisplay() {
    server = std::make_unique<uitest::XServer>();
    ASSERT_FALSE(server->Display().empty()) << "Xvfb did not start";
    // The web views keep the stand-in's panels, which the window's screenshot shows too.
    ASSERT_TRUE(Open({"DISPLAY=" + server->Display(), "PARVO_WEB_PAGES=0"}));
    setenv("DISPLAY", server->Display().c_str(), 1);
  }
  void TearDown() override { unsetenv("DISPLAY"); }
  // A screenshot through the program: of the window with that layout, or of the whole screen.
  Image Shot(const std::string& layout = "") {
    std::string path = folder->Base() + "/shot.png";
    json request = {{"cmd", "screenshot"}, {"path", path}};
    if (!layout.empty()) request["window"] = layout;
    return program->Request(request)["ok"].get<bool>() ? ReadPng(path) : Image{};
  }
  json Tree(const std::string& layout) { return program->Request({{"cmd", "tree"}, {"window", layout}})["tree"]; }
  // The centre of a control on the screen, as xdotool takes it, for a window at `place`.
  static std::string ScreenCentre(POINT place, const json& control) {
    return std::to_string(place.x + (control["rect"][0].get<int>() + control["rect"][2].get<int>()) / 2) + " " +
           std::to_string(place.y + (control["rect"][1].get<int>() + control["rect"][3].get<int>()) / 2);
  }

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

  std::unique_ptr<uitest::XServer> server;
};

TEST_F(ProgramOnDisplay, TheWindowsAppearAsTheirScreenshotsShowThemAndTakeRealKeys) {
  RUN_IN_OWN_NAMESPACES();
  Prepare();
  ASSERT_NO_FATAL_FAILURE(OpenOnDisplay());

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
}

TEST_F(ProgramOnDisplay, TipsShowWhereThePointerRestsAndTheKeyboardFollowsTheWindowsShownAndClicked) {
  RUN_IN_OWN_NAMESPACES();
  Prepare();
  ASSERT_NO_FATAL_FAILURE(OpenOnDisplay());
  std::optional<POINT> main = PlaceOnScreen("XML_MAINWND");
  ASSERT_TRUE(main.has_value()) << "the main window is not on the screen";
  json signIn = Control("login");
  Image before = Shot("XML_MAINWND");

  // Resting on the icon-only "more" button, its tip "菜单" shows just under the pointer in the
  // skin's tip colour; it goes when the pointer goes elsewhere.
  json more = Control("more");
  int x = main->x + (more["rect"][0].get<int>() + more["rect"][2].get<int>()) / 2;
  int y = main->y + (more["rect"][1].get<int>() + more["rect"][3].get<int>()) / 2;
  const Rgb tip("#2A2E3A");
  auto tipShown = [&] {
    Image screen = Shot();
    for (int dy = 19; dy < 60; ++dy)  // below the button's hover picture
      for (int dx = -20; dx < 120; ++dx)
        if (screen.width && uitest::SameColor(screen.At(x + dx, y + dy), tip.bytes)) return true;
    return false;
  };
  EXPECT_FALSE(tipShown());
  Xdo("mousemove " + std::to_string(x) + " " + std::to_string(y));
  EXPECT_TRUE(testsupport::WaitUntil(tipShown, programtest::kPatience)) << "no tip under the pointer";
  Xdo("mousemove " + std::to_string(main->x + 300) + " " + std::to_string(main->y + 300));
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !tipShown(); }, programtest::kPatience)) << "the tip stayed";

  // The keyboard goes where the focus was left to the pointer: a click on the search box gives
  // the main window the keys, wherever the pointer goes next.
  Display* display = XOpenDisplay(server->Display().c_str());
  ASSERT_NE(display, nullptr);
  XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
  ASSERT_TRUE(Click("all_radio")["ok"].get<bool>());
  Xdo("mousemove " + ScreenCentre(*main, Control("all_edit")) + " click 1 mousemove 5 5");
  Xdo("type --delay 30 ab");
  EXPECT_TRUE(testsupport::WaitUntil([&] { return Control("all_edit")["text"] == "ab"; }, programtest::kPatience))
      << "the clicked window took no keys";

  // A dialog that opens takes the keyboard with the pointer off it: Escape closes it. The sign-in
  // link that opened it, left by the pointer meanwhile, no longer looks hovered.
  Xdo("mousemove " + ScreenCentre(*main, signIn) + " click 1");
  ASSERT_TRUE(program->WaitForWindow("XML_login").is_object());
  ASSERT_TRUE(PlaceOnScreen("XML_login").has_value());
  Xdo("mousemove 5 5");
  Xdo("key Escape");
  EXPECT_TRUE(program->WaitForWindowGone("XML_login")) << "the dialog took no keys";
  auto linkAsBefore = [&] {
    Image now = Shot("XML_MAINWND");
    for (int py = signIn["rect"][1].get<int>(); py < signIn["rect"][3].get<int>(); ++py)
      for (int px = signIn["rect"][0].get<int>(); px < signIn["rect"][2].get<int>(); ++px)
        if (!now.width || !uitest::SameColor(now.At(px, py), before.At(px, py))) return false;
    return true;
  };
  EXPECT_TRUE(testsupport::WaitUntil(linkAsBefore, programtest::kPatience)) << "the link kept its hover look";
}

TEST_F(ProgramOnDisplay, TilesStandApartTheGridIsCentredAndListsAndTheMenuWearTheSkin) {
  RUN_IN_OWN_NAMESPACES();
  Prepare();
  // Signed in with game 1001 (three regions) and game 1032, whose icon the backend lacks.
  std::string settings = e2e::SignedInSettings("");
  settings.replace(settings.find("gamelist=900"), 12, "gamelist=1001|1032");
  testsupport::WriteFile(folder->Path() + "/sys.ini", settings);
  ASSERT_NO_FATAL_FAILURE(OpenOnDisplay());

  // The menu in the skin's colours rather than white over the dark window.
  ASSERT_TRUE(Click("more")["ok"].get<bool>());
  json windows;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return (windows = program->Request({{"cmd", "windows"}})).contains("menu"); }, programtest::kPatience));
  const Rgb menu("#2A2E3A");
  int menuX = windows["menu"]["x"].get<int>() + 3, menuY = windows["menu"]["y"].get<int>() + 2;
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    Image screen = Shot();
    return screen.width && uitest::SameColor(screen.At(menuX, menuY), menu.bytes);
  }, programtest::kPatience)) << "the menu is not in the skin's colours";
  program->Request({{"cmd", "menu"}, {"item", 0}});

  // All games: the tiles' row is centred, as much of the view's colour left of the first tile as
  // right of the last one (short of the scroll bar).
  ASSERT_TRUE(Click("all_radio")["ok"].get<bool>());
  ASSERT_TRUE(TypeIn("XML_MAINWND", "all_edit", "a\b")["ok"].get<bool>());  // an empty search: every game
  ASSERT_TRUE(testsupport::WaitUntil([&] { return FindIn(Tree("XML_MAINWND"), "all_gamelist").value("count", 0) > 7; }, programtest::kPatience));
  json grid = Control("all_gamelist");
  json first = FindIn(Tree("XML_MAINWND"), "all_gamelist")["items"][0];
  int rowY = (first["rect"][1].get<int>() + first["rect"][3].get<int>()) / 2;
  Image page = Shot("XML_MAINWND");
  ASSERT_GT(page.width, 0);
  const int bar = 8;
  int left = grid["rect"][0].get<int>(), right = grid["rect"][2].get<int>();
  const unsigned char* view = page.At(left + 1, rowY);
  int firstTile = left + 1, lastTile = right - 1 - bar;
  while (firstTile < right && uitest::SameColor(page.At(firstTile, rowY), view)) ++firstTile;
  while (lastTile > left && uitest::SameColor(page.At(lastTile, rowY), view)) --lastTile;
  EXPECT_NEAR(firstTile - left, right - 1 - lastTile, 1) << "tiles from " << firstTile << " to " << lastTile;

  // The user's games: 1032 without its icon shows the skin's default game picture.
  ASSERT_TRUE(ShowMyGames());
  json items = FindIn(Tree("XML_MAINWND"), "me_gamelist")["items"];
  ASSERT_EQ(items.size(), 2u);
  int item = items[0].dump().find("星海远征") != std::string::npos ? 0 : 1;
  json icon = FindIn(items[1 - item], "game_icon");
  ASSERT_TRUE(icon.is_object());
  int iconX = (icon["rect"][0].get<int>() + icon["rect"][2].get<int>()) / 2;
  int iconY = (icon["rect"][1].get<int>() + icon["rect"][3].get<int>()) / 2;
  Image picture = ReadPng(PARVO_SOURCE_DIR "/skin/image/img_game_default.png");
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    Image now = Shot("XML_MAINWND");
    return now.width && uitest::SameColor(now.At(iconX, iconY), picture.At(32, 32), 8);
  }, programtest::kPatience)) << "no default picture for the game without an icon";

  // The region dialog of game 1001: a gap of the dialog between its three tiles.
  ASSERT_TRUE(ClickItem(item, "are")["ok"].get<bool>());
  ASSERT_TRUE(program->WaitForWindow("xml_are").is_object());
  json tiles = FindIn(Tree("xml_are"), "all_are")["items"];
  ASSERT_EQ(tiles.size(), 3u);
  Image regions = Shot("xml_are");
  ASSERT_GT(regions.width, 0);
  for (int i = 0; i < 2; ++i) {
    int edge = tiles[i]["rect"][2].get<int>(), middle = (tiles[i]["rect"][1].get<int>() + tiles[i]["rect"][3].get<int>()) / 2;
    SCOPED_TRACE(i);
    EXPECT_FALSE(uitest::SameColor(regions.At(edge, middle), regions.At(edge - 12, middle)));
    EXPECT_FALSE(uitest::SameColor(regions.At(edge, middle), regions.At(edge + 12, middle)));
  }
  ASSERT_TRUE(ClickIn("xml_are", "btn_close")["ok"].get<bool>());
  ASSERT_TRUE(program->WaitForWindowGone("xml_are"));

  // The area-code box shows its arrow; its list shows each country with its code, clear of the
  // list's scroll bar.
  ASSERT_TRUE(ChooseFromMenu(1)["ok"].get<bool>());  // signed out, the sign-in link opens the dialog
  ASSERT_TRUE(testsupport::WaitUntil([&] { return SignInText() == "登陆/注册"; }, programtest::kPatience));
  ASSERT_TRUE(Click("login")["ok"].get<bool>());
  std::optional<POINT> login = PlaceOnScreen("XML_login");
  ASSERT_TRUE(login.has_value());
  json combo = ControlIn("XML_login", "comboview_are");
  int boxRight = combo["rect"][2].get<int>(), boxTop = combo["rect"][1].get<int>(), boxBottom = combo["rect"][3].get<int>();
  auto darkIn = [](const Image& image, int fromX, int toX, int fromY, int toY) {
    for (int py = fromY; py < toY; ++py)
      for (int px = fromX; px < toX; ++px)
        if (image.width && Lightness(image.At(px, py)) < 200) return true;
    return false;
  };
  EXPECT_TRUE(darkIn(Shot("XML_login"), boxRight - 16, boxRight - 2, boxTop + 2, boxBottom - 2)) << "no arrow";
  Xdo("mousemove " + ScreenCentre(*login, combo) + " click 1");
  int listLeft = login->x + combo["rect"][0].get<int>(), listTop = login->y + boxBottom;
  const int listWidth = 180, margin = 8;
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    Image screen = Shot();
    int rowRight = listLeft + listWidth - bar;
    return darkIn(screen, rowRight - margin - 30, rowRight - margin, listTop + 4, listTop + 26) &&
           !darkIn(screen, rowRight - margin + 2, rowRight, listTop + 4, listTop + 26);
  }, programtest::kPatience)) << "the first row shows no code left of the scroll bar";
  Xdo("key Escape");
}

}  // namespace
