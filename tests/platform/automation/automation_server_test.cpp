#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "automation/AutomationServer.h"
#include "kit_fixture.h"
#include "line_peer.h"
#include "soui/SHostWnd.h"
#include "soui/SMenu.h"
#include "soui/SMessageLoop.h"
#include "test_support.h"

namespace {

using nlohmann::json;

// A kit application on the test skin, serving automation on a socket of its own, with a main
// window open.
class AutomationServer : public testing::Test {
 protected:
  void SetUp() override {
    app.UseFolder(TEST_SKIN_DIR, u"");
    std::string why;
    ASSERT_TRUE(server.Start({socketPath, false, "xml_messagebox"}, why)) << why;
    window = owner.Create();
    ASSERT_NE(window, nullptr);
  }

  kittest::KitApp app;
  testsupport::TempFolder folder{"parvo-automation"};
  std::string socketPath = folder / "ui.sock";
  automation::AutomationServer server;
  SOUI::SHostWnd owner{u"LAYOUT:XML_MAINWND"};
  HWND window = nullptr;
};

// A driver must reach this program and no other: a path that someone else serves or could take
// over is refused with the reason.
TEST_F(AutomationServer, APathThatCannotBeServedSafelyIsRefusedWithTheReason) {
  testsupport::WriteFile(folder / "plain", "");
  std::filesystem::create_directory(folder / "open");
  ASSERT_EQ(chmod((folder / "open").c_str(), 0777), 0);
  struct Case {
    const char* what;
    std::string path;
    std::string why;
  };
  const Case cases[] = {
      {"served by a live program", socketPath, "a live program serves it already"},
      {"a file that is no socket", folder / "plain", "a file that is no socket is there"},
      {"a folder that is missing", folder / "missing/ui.sock",
       "its folder " + (folder / "missing") + " cannot be reached (No such file or directory)"},
      {"a folder others may write to", folder / "open/ui.sock",
       "others may replace files in its folder " + (folder / "open") +
           " (writable by its group or others, without the sticky bit)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    automation::AutomationServer other;
    std::string why;
    EXPECT_FALSE(other.Start({c.path, false, "xml_messagebox"}, why));
    EXPECT_EQ(why, c.why);
  }
  // The fixture's server still answers.
  testsupport::LineClient client;
  std::string reply;
  std::atomic<bool> done{false};
  std::thread driver([&] {
    EXPECT_TRUE(client.Connect(socketPath) && client.Request(R"({"cmd":"windows"})", reply));
    done = true;
    // One more request wakes the UI thread to see it.
    testsupport::LinePeer waker(socketPath);
    waker.Send(json({{"cmd", "windows"}}).dump() + "\n");
  });
  SOUI::SMessageLoop::ForCurrentThread().RunUntil([&] { return done.load(); }, std::chrono::seconds(60));
  driver.join();
  EXPECT_EQ(json::parse(reply, nullptr, false)["ok"], true) << reply;
}

// A popup menu of the UI thread, answered by a driver thread over the automation socket.
TEST_F(AutomationServer, AMenuItemIsChosenByItsOwnKeyAndTheIdStaysTheReplys) {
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

// The serve thread writes every reply: a client that reads none of them is dropped once it has
// left too much unread, a client past the bound of connections is refused, and the UI thread
// answers the others all along.
TEST_F(AutomationServer, AClientThatReadsNothingAndOnesPastTheBoundAreDroppedWhileOthersAreAnswered) {

  std::atomic<bool> done{false};
  long long hogRead = -2;
  std::size_t hogAsked = 0, replySize = 0;
  std::vector<long long> pastTheBound;
  json answered;
  std::thread driver([&] {
    testsupport::LineClient client;
    std::string reply;
    // Each reply echoes the request's id: large replies for little work.
    const json large = {{"cmd", "windows"}, {"id", std::string(100000, 'x')}};
    if (client.Connect(socketPath) && client.Request(large.dump(), reply)) replySize = reply.size() + 1;
    {
      testsupport::LinePeer hog(socketPath);
      std::string requests;
      for (; replySize && hogAsked * replySize < (8u << 20); ++hogAsked) requests += large.dump() + "\n";
      // Dropped while it reads nothing; then what it was sent before is read.
      if (hog.Send(requests) && hog.WaitForClose(std::chrono::seconds(60))) hogRead = hog.ReadToEnd(std::chrono::seconds(60));
    }
    {
      // The client above is one of the connections served.
      std::vector<std::unique_ptr<testsupport::LinePeer>> peers;
      for (std::size_t i = 0; i < 34; ++i) peers.push_back(std::make_unique<testsupport::LinePeer>(socketPath));
      for (std::size_t i = 31; i < peers.size(); ++i) pastTheBound.push_back(peers[i]->ReadToEnd(std::chrono::seconds(60)));
    }
    if (client.Request(json({{"cmd", "windows"}}).dump(), reply)) answered = json::parse(reply, nullptr, false);
    done = true;
    // One more request wakes the UI thread to see it; it may return before answering.
    testsupport::LinePeer waker(socketPath);
    waker.Send(json({{"cmd", "windows"}}).dump() + "\n");
  });
  SOUI::SMessageLoop::ForCurrentThread().RunUntil([&] { return done.load(); });
  driver.join();

  ASSERT_GT(replySize, 100000u);
  ASSERT_GE(hogRead, 0) << "the client that reads nothing was not dropped";
  EXPECT_LT(static_cast<std::size_t>(hogRead), hogAsked * replySize);
  EXPECT_EQ(pastTheBound, std::vector<long long>(3, 0));
  EXPECT_EQ(answered["ok"], true);
}

// A request line is taken up to 1 MiB, more than any command carries: a longer one drops its own
// connection unanswered, and the server goes on answering the others.
TEST_F(AutomationServer, ALinePastTheLongestRequestDropsItsConnectionOnly) {
  constexpr std::size_t kLineLimit = 1u << 20;
  const std::string head = json({{"cmd", "windows"}, {"pad", ""}}).dump();
  struct Case {
    const char* name;
    std::size_t size;
    bool answered;
  } cases[] = {{"a line at the bound", kLineLimit, true}, {"one byte past it", kLineLimit + 1, false}};
  auto answered = [](const std::string& line) {
    const json reply = json::parse(line, nullptr, false);
    return reply.is_object() && reply["ok"] == true;
  };
  std::vector<bool> replied, closed;
  std::atomic<bool> done{false};
  std::thread driver([&] {
    for (const Case& c : cases) {
      testsupport::LinePeer connection(socketPath);
      connection.Send(json({{"cmd", "windows"}, {"pad", std::string(c.size - head.size(), 'x')}}).dump() + "\n");
      replied.push_back(answered(connection.ReceiveLine(std::chrono::seconds(60))));
      closed.push_back(connection.WaitForClose(std::chrono::seconds(c.answered ? 0 : 60)));
    }
    testsupport::LineClient client;
    std::string reply;
    replied.push_back(client.Connect(socketPath) && client.Request(json({{"cmd", "windows"}}).dump(), reply) &&
                      answered(reply));
    done = true;
    // One more request wakes the UI thread to see it; it may return before answering.
    testsupport::LinePeer waker(socketPath);
    waker.Send(json({{"cmd", "windows"}}).dump() + "\n");
  });
  SOUI::SMessageLoop::ForCurrentThread().RunUntil([&] { return done.load(); }, std::chrono::seconds(120));
  driver.join();

  ASSERT_EQ(replied.size(), 3u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(replied[i], cases[i].answered) << cases[i].name;
    EXPECT_EQ(closed[i], !cases[i].answered) << cases[i].name;
  }
  EXPECT_TRUE(replied[2]) << "the server stopped answering";
}

}  // namespace
