#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "automation/AutomationServer.h"
#include "kit_fixture.h"
#include "soui/SHostWnd.h"
#include "soui/SMenu.h"
#include "test_support.h"

namespace {

using nlohmann::json;

// A popup menu of the UI thread, answered by a driver thread over the automation socket.
TEST(AutomationServer, AMenuItemIsChosenByItsOwnKeyAndTheIdStaysTheReplys) {
  kittest::KitApp app;
  app.UseFolder(TEST_SKIN_DIR, u"");
  testsupport::TempFolder folder("parvo-automation");
  std::string socketPath = folder / "ui.sock";
  automation::AutomationServer server;
  ASSERT_TRUE(server.Start({socketPath, false, "xml_messagebox"}));
  SOUI::SHostWnd owner(u"LAYOUT:XML_MAINWND");
  HWND window = owner.Create();
  ASSERT_NE(window, nullptr);
  SOUI::SMenu menu;
  ASSERT_TRUE(menu.LoadMenu(u"SMENU:menu_game"));

  std::vector<json> replies;
  std::thread driver([&] {
    testsupport::LineClient client;
    ASSERT_TRUE(client.Connect(socketPath));
    auto request = [&](const json& line) {
      std::string reply;
      EXPECT_TRUE(client.Request(line.dump(), reply));
      return json::parse(reply, nullptr, false);
    };
    ASSERT_TRUE(testsupport::WaitUntil([&] { return request({{"cmd", "windows"}}).contains("menu"); }));
    replies.push_back(request({{"cmd", "menu"}, {"id", 6}}));
    replies.push_back(request({{"cmd", "menu"}, {"item", 9}, {"id", 41}}));
    replies.push_back(request({{"cmd", "menu"}, {"item", 6}, {"id", 42}}));
  });
  UINT chosen = menu.TrackPopupMenu(TPM_RETURNCMD, 10, 20, window);
  driver.join();

  EXPECT_EQ(chosen, 6u);
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0], json({{"ok", false}, {"error", "\"item\" is required"}, {"id", 6}}));
  EXPECT_EQ(replies[1], json({{"ok", false}, {"error", "the menu has no such enabled item"}, {"id", 41}}));
  EXPECT_EQ(replies[2], json({{"ok", true}, {"id", 42}}));
}

}  // namespace
