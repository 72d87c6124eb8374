// The real program on a display of the test's own, with the web engine showing the backend
// stand-in's real pages: the pages paint inside their views, follow their tabs, reload, and
// call the page functions the program binds, with the rules the program sets for them.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "MainWindowFixture.h"
#include "screen_support.h"

namespace {

using nlohmann::json;
using testsupport::ReadFile;
using uitest::Image;
using uitest::ReadPng;

const char kWx[] = "xml_wx";
// Without a window manager the windows are centred on the 1920x1080 screen.
constexpr POINT kMainWindow{(1920 - 960) / 2, (1080 - 600) / 2};
constexpr POINT kWxDialog{(1920 - 420) / 2, (1080 - 480) / 2};

// The page's banner is a blue gradient (#2f6bff to #7a4dff); the view's own panel is #20252f.
bool IsBannerBlue(const unsigned char* pixel) { return pixel[2] > 200 && pixel[0] < 140 && pixel[1] < 120; }
// The recharge page's plans sit on #2a303c cards.
bool IsPlanCard(const unsigned char* pixel) { return uitest::SameColor(pixel, (const unsigned char[]){0x2a, 0x30, 0x3c}, 3); }

class WebPages : public e2e::MainWindowFixture {
 protected:
  // The backend stand-in with a data folder of the test's own, made from the demo data.
  void PrepareWithData(const std::function<void(const std::string&)>& edit) {
    data_ = std::make_unique<testsupport::TempFolder>("web-data");
    std::filesystem::copy(std::string(PARVO_DIST_DIR) + "/backend", data_->Path(), std::filesystem::copy_options::recursive);
    edit(data_->Path());
    backend = std::make_unique<backend_test::BackendStandin>(false, std::vector<std::string>{"--data", data_->Path()});
    folder = std::make_unique<programtest::ProgramFolder>();
  }
  bool OpenOnDisplay(std::vector<std::string> environment = {}) {
    if (server_.Display().empty()) return false;
    environment.push_back("DISPLAY=" + server_.Display());
    return Open(environment);
  }
  // The control's rectangle on the screen, for a window at `origin`.
  RECT OnScreen(const std::string& window, const std::string& name, POINT origin) {
    json rect = ControlIn(window, name)["rect"];
    return RECT{origin.x + rect[0].get<LONG>(), origin.y + rect[1].get<LONG>(), origin.x + rect[2].get<LONG>(),
                origin.y + rect[3].get<LONG>()};
  }
  Image Screen() {
    std::string path = folder->Base() + "/screen.png";
    if (!program->Request({{"cmd", "screenshot"}, {"path", path}})["ok"].get<bool>()) return {};
    return ReadPng(path);
  }
  // Waits until the screen shows the pixel at (x, y) as `shows` says.
  bool ScreenShows(int x, int y, const std::function<bool(const unsigned char*)>& shows) {
    return testsupport::WaitUntil([&] {
      Image screen = Screen();
      return screen.width > x && screen.height > y && shows(screen.At(x, y));
    }, std::chrono::seconds(60));
  }
  void ClickScreen(int x, int y) {
    // The pointer rests on the page before it presses: a page takes a press only once the
    // pointer has entered it.
    std::string command = "DISPLAY=" + server_.Display() + " xdotool mousemove " + std::to_string(x) + " " +
                          std::to_string(y) + " sleep 0.3 click 1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  int HitsOf(const std::string& path) {
    int count = 0;
    const json hits = backend->Control({{"cmd", "hits"}})["hits"];
    for (const json& hit : hits) count += hit["path"] == path;
    return count;
  }
  std::string Settings() { return ReadFile(folder->Path() + "/sys.ini"); }

  uitest::XServer server_;
  std::unique_ptr<testsupport::TempFolder> data_;
};

// The demo pages: the home page paints in its view, the recharge page in its own on its tab
// (the home page's window hidden meanwhile), and "refresh" reloads both.
TEST_F(WebPages, TheHomeAndRechargePagesPaintInTheirViewsAndReloadTogether) {
  RUN_IN_OWN_NAMESPACES();
  Prepare();
  testsupport::WriteFile(folder->Path() + "/sys.ini", e2e::SignedInSettings(""));
  ASSERT_TRUE(OpenOnDisplay()) << "Xvfb did not start, or the main window did not open";

  RECT home = OnScreen("XML_MAINWND", "web_home", kMainWindow);
  // Inside the banner, clear of its rounded corner and its text.
  POINT banner{home.left + 40, home.top + 30};
  EXPECT_TRUE(ScreenShows(banner.x, banner.y, IsBannerBlue)) << "the home page is not painted in web_home";

  ASSERT_TRUE(Click("cz_radio")["ok"].get<bool>());
  RECT recharge = OnScreen("XML_MAINWND", "web_cz", kMainWindow);
  // The first plan card's left padding, below the title and the account line.
  EXPECT_TRUE(ScreenShows(recharge.left + 30, recharge.top + 150, IsPlanCard)) << "the recharge page is not painted";
  EXPECT_FALSE(IsBannerBlue(Screen().At(banner.x, banner.y))) << "the home page shows over the recharge page";

  int homeLoads = HitsOf("/web/pc.html"), rechargeLoads = HitsOf("/web/buy.html");
  EXPECT_GE(homeLoads, 1);
  EXPECT_GE(rechargeLoads, 1);
  ASSERT_TRUE(Click("refresh")["ok"].get<bool>());
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    return HitsOf("/web/pc.html") == homeLoads + 1 && HitsOf("/web/buy.html") == rechargeLoads + 1;
  })) << "home page loads " << HitsOf("/web/pc.html") << ", recharge page loads " << HitsOf("/web/buy.html");

  ASSERT_TRUE(Click("home_radio")["ok"].get<bool>());
  EXPECT_TRUE(ScreenShows(banner.x, banner.y, IsBannerBlue)) << "the home page does not come back with its tab";
}

// The menu opens over the home page and closes again: on the screen, the page shows again
// where the menu was, as a browser's page repaints what a window over it covered.
TEST_F(WebPages, APageRepaintsWhatTheMenuOverItCovered) {
  RUN_IN_OWN_NAMESPACES();
  Prepare();
  ASSERT_TRUE(OpenOnDisplay()) << "Xvfb did not start, or the main window did not open";
  // The pointer away from the window: no link of the page is hovered before or after.
  std::string away = "DISPLAY=" + server_.Display() + " xdotool mousemove 0 0";
  ASSERT_EQ(std::system(away.c_str()), 0);
  RECT home = OnScreen("XML_MAINWND", "web_home", kMainWindow);
  ASSERT_TRUE(ScreenShows(home.left + 40, home.top + 30, IsBannerBlue)) << "the home page is not painted";
  // The points of the page's view where two screenshots differ.
  auto differing = [&](const Image& one, const Image& other) {
    std::vector<POINT> points;
    for (int y = home.top; y < home.bottom; ++y)
      for (int x = home.left; x < home.right; ++x)
        if (!uitest::SameColor(one.At(x, y), other.At(x, y), 3)) points.push_back(POINT{x, y});
    return points;
  };
  // The page once it is all painted: the same in two screenshots running.
  Image before, shot;
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    before = std::exchange(shot, Screen());
    return before.width > 0 && shot.width > 0 && differing(before, shot).empty();
  })) << "the home page does not settle";

  // The page's pixels under the menu: those that differ from the page once the menu is painted.
  ASSERT_TRUE(Click("more")["ok"].get<bool>());
  std::vector<POINT> covered, last;
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    Image during = Screen();
    last = std::exchange(covered, during.width ? differing(before, during) : std::vector<POINT>{});
    return !covered.empty() && covered.size() == last.size();
  })) << "the menu does not show over the page";
  ASSERT_TRUE(program->Request({{"cmd", "menu"}, {"item", 0}})["ok"].get<bool>());

  Image after;
  size_t stale = 0;
  bool repainted = testsupport::WaitUntil([&] {
    after = Screen();
    stale = 0;
    for (const POINT& point : covered)
      if (after.width == 0 || !uitest::SameColor(before.At(point.x, point.y), after.At(point.x, point.y), 3)) ++stale;
    return stale == 0;
  });
  const unsigned char* first = after.width ? after.At(covered[0].x, covered[0].y) : nullptr;
  EXPECT_TRUE(repainted) << stale << " of the " << covered.size() << " pixels the menu covered are not the page's; at ("
                         << covered[0].x << ", " << covered[0].y << ") the screen shows "
                         << (first ? std::to_string(first[0]) + "," + std::to_string(first[1]) + "," + std::to_string(first[2])
                                   : std::string("nothing"));
}

// Until its page first paints, a view shows its layout's colour (#20252f, the main window's dark
// pages), not a light or white panel: here the home page's server takes the request and never
// answers.
TEST_F(WebPages, AViewShowsItsLayoutsColourUntilItsPagePaints) {
  RUN_IN_OWN_NAMESPACES();
  int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(silent, 8), 0);
  ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::string stalled = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/web/pc.html";
  PrepareWithData([&](const std::string& data) {
    json catalogue = json::parse(ReadFile(data + "/catalogue.json"));
    catalogue["web"]["webpclink"] = stalled;
    catalogue["account"]["websoft"]["webpclink"] = stalled;
    testsupport::WriteFile(data + "/catalogue.json", catalogue.dump(1));
  });
  ASSERT_TRUE(OpenOnDisplay()) << "Xvfb did not start, or the main window did not open";

  // The view's frame over it in the main window, with the engine's window shown inside.
  RECT view = OnScreen("XML_MAINWND", "web_home", kMainWindow);
  uitest::ScreenWindows windows(server_.Display());
  ASSERT_TRUE(windows.Opened());
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    for (unsigned long frame : windows.Children(windows.Find("Parvo加速器"))) {
      RECT place = windows.OnScreen(frame);
      if (place.left != view.left || place.top != view.top || place.right != view.right || place.bottom != view.bottom ||
          !windows.Viewable(frame))
        continue;
      for (unsigned long engine : windows.Children(frame))
        if (windows.Viewable(engine)) return true;
    }
    return false;
  })) << "the home view's page window is not shown";

  const unsigned char layout[] = {0x20, 0x25, 0x2f};
  const POINT samples[] = {{view.left + 6, view.top + 6},
                           {(view.left + view.right) / 2, view.top + 40},
                           {view.right - 7, view.bottom - 7}};
  for (int shot = 0; shot < 3; ++shot) {
    Image screen = Screen();
    ASSERT_GT(screen.width, 0);
    for (const POINT& sample : samples) {
      const unsigned char* pixel = screen.At(sample.x, sample.y);
      EXPECT_TRUE(uitest::SameColor(pixel, layout, 3))
          << "at (" << sample.x << ", " << sample.y << ") the view shows " << int(pixel[0]) << ","
          << int(pixel[1]) << "," << int(pixel[2]);
    }
  }
  close(silent);
}

// The WeChat login page fits its view, under a window manager too: the wheel over it scrolls
// nothing, so its button is still where it was painted and a press there signs in.
TEST_F(WebPages, TheWeChatPageFitsItsViewAndTheWheelScrollsNothing) {
  RUN_IN_OWN_NAMESPACES();
  Prepare();
  ASSERT_FALSE(server_.Display().empty()) << "Xvfb did not start";
  uitest::WindowManager manager(server_.Display());
  ASSERT_TRUE(manager.Running()) << "openbox did not take the screen: " << manager.Errors();
  ASSERT_TRUE(OpenOnDisplay()) << "the main window did not open";
  ASSERT_TRUE(Click("wxlogin")["ok"].get<bool>());
  ASSERT_TRUE(program->WaitForWindow(kWx).is_object());
  uitest::ScreenWindows windows(server_.Display());
  RECT dialog{};
  ASSERT_TRUE(testsupport::WaitUntil([&] {
    unsigned long window = windows.Find("微信登录");
    dialog = window && windows.Viewable(window) ? windows.OnScreen(window) : RECT{};
    return dialog.right > dialog.left;
  })) << "the WeChat dialog is not on the screen";
  RECT view = OnScreen(kWx, "wxbview", POINT{dialog.left, dialog.top});
  // Left of the button's text, on its green, near its lower edge: in a page scrolled by the
  // 28 pixels it was too tall, the point lies below the button.
  POINT button{(view.left + view.right) / 2 - 100, view.top + 330 + 36};
  ASSERT_TRUE(ScreenShows(button.x, button.y, [](const unsigned char* p) { return p[1] > 0xb0 && p[0] < 0x40; }))
      << "the login page's button is not painted";
  std::string wheel = "DISPLAY=" + server_.Display() + " xdotool mousemove " + std::to_string(button.x) + " " +
                      std::to_string(button.y) + " sleep 0.3 click 5 click 5 click 5";
  ASSERT_EQ(std::system(wheel.c_str()), 0) << wheel;
  ClickScreen(button.x, button.y);
  EXPECT_TRUE(program->WaitForWindowGone(kWx)) << "the press missed the button: the page scrolled";
  EXPECT_EQ(SignInText(), "演示用户");
}

// A page of the test's own stands as the home page: its links, of every scheme, call OnOpenUrl,
// and once the WeChat dialog has bound "onlogin" it calls that too. Only web addresses reach
// the browser, the home page's onlogin signs nobody in, and the dialog's own page does.
TEST_F(WebPages, PageFunctionsOpenOnlyWebAddressesAndOnlyTheLoginPageSignsIn) {
  RUN_IN_OWN_NAMESPACES();
  struct Link {
    const char* href;
    bool opened;
  };
  const Link links[] = {
      {"https://example.org/news?id=1", true}, {"file:///etc/passwd", false}, {"ftp://example.org/file", false},
      {"javascript:void(0)", false},           {"http://example.org/last", true},
  };
  PrepareWithData([&](const std::string& data) {
    std::ostringstream page;
    page << "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>body{margin:0;background:#fff}"
            "a{position:absolute;left:20px;width:300px;height:40px;display:block;background:#ddd}</style></head><body>";
    for (size_t i = 0; i < std::size(links); ++i)
      page << "<a href=\"" << links[i].href << "\" style=\"top:" << 20 + 60 * i
           << "px\" onclick=\"OnOpenUrl(this.getAttribute('href'));return false\">" << i << "</a>";
    // ANSWER becomes the answer the stand-in's login page hands over, once the stand-in runs.
    page << "<script>var called=false;setInterval(function(){if(!called&&typeof onlogin==='function'){called=true;"
            "onlogin(document.getElementById('answer').textContent);}},100);</script>"
            "<script type=\"application/json\" id=\"answer\">ANSWER</script></body></html>";
    testsupport::WriteFile(data + "/web/pc.html", page.str());
  });
  std::string login = backend_test::Fetch(backend->BaseUrl() + "wxlogin.php").body;
  const std::string open = "id=\"onlogin-answer\">";
  size_t start = login.find(open) + open.size();
  std::string answer = login.substr(start, login.find("</script>", start) - start);
  std::string pagePath = data_->Path() + "/web/pc.html";
  std::string page = ReadFile(pagePath);
  page.replace(page.find("ANSWER"), 6, answer);
  testsupport::WriteFile(pagePath, page);

  const std::string record = folder->Base() + "/shell.jsonl";
  ASSERT_TRUE(OpenOnDisplay({"PARVO_SHELL_RECORD=" + record}));
  RECT home = OnScreen("XML_MAINWND", "web_home", kMainWindow);
  std::vector<std::string> expected;
  for (size_t i = 0; i < std::size(links); ++i) {
    int y = home.top + 20 + 60 * static_cast<int>(i) + 20;
    // The page is there once its first link shows its grey.
    if (i == 0) {
      ASSERT_TRUE(ScreenShows(home.left + 40, y, [](const unsigned char* p) { return std::abs(p[0] - 0xdd) <= 3; }));
    }
    ClickScreen(home.left + 40, y);
    if (links[i].opened) expected.push_back(links[i].href);
  }
  // The last link is a web address: once it is recorded, every click before it was handled.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return ReadFile(record).find("example.org/last") != std::string::npos; }));
  std::vector<std::string> opened;
  std::istringstream lines(ReadFile(record));
  for (std::string line; std::getline(lines, line);) opened.push_back(json::parse(line)["file"]);
  EXPECT_EQ(opened, expected);

  // The dialog binds "onlogin": the home page calls it at once and is refused.
  ASSERT_TRUE(Click("wxlogin")["ok"].get<bool>());
  ASSERT_TRUE(program->WaitForWindow(kWx).is_object());
  EXPECT_TRUE(testsupport::WaitUntil([&] { return folder->Log().find("onlogin: refused a call") != std::string::npos; }))
      << "the home page's onlogin did not arrive";
  EXPECT_TRUE(program->WaitForWindow(kWx).is_object());
  EXPECT_EQ(SignInText(), "登陆/注册");
  EXPECT_EQ(Settings().find("token=demo-jwt-4c1d2e"), std::string::npos) << Settings();

  // The login page's button stands for the phone: pressed, the dialog ends signed in.
  RECT view = OnScreen(kWx, "wxbview", kWxDialog);
  // Left of the button's text, on its green.
  POINT button{(view.left + view.right) / 2 - 100, view.top + 330 + 22};
  ASSERT_TRUE(ScreenShows(button.x, button.y, [](const unsigned char* p) { return p[1] > 0xb0 && p[0] < 0x40; }))
      << "the login page's button is not painted";
  ClickScreen(button.x, button.y);
  ASSERT_TRUE(program->WaitForWindowGone(kWx));
  EXPECT_EQ(SignInText(), "演示用户");
  EXPECT_NE(Settings().find("token=demo-jwt-4c1d2e"), std::string::npos) << Settings();
  EXPECT_NE(Settings().find("userid=10086"), std::string::npos) << Settings();
}

}  // namespace
