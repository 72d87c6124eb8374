// kestrixd's control socket under a long backlog: its limit holds for each request line, never
// for all the lines a peer has queued.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "device_client.h"
#include "kestrixd_fixture.h"
#include "line_peer.h"
#include "win32/system_root.h"

namespace kestrixd_test {
namespace {

using nlohmann::json;

constexpr std::size_t kLineLimit = 64u << 20;

// Reads reply lines until `count` have come, the peer closes, or nothing comes for a while.
std::vector<json> Replies(const testsupport::LinePeer& connection, std::size_t count) {
  std::vector<json> replies;
  std::string input;
  while (replies.size() < count) {
    std::string got = connection.Receive(std::chrono::seconds(20));
    if (got.empty()) break;
    input += got;
    for (std::size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1))
      replies.push_back(json::parse(input.substr(0, end), nullptr, false));
  }
  return replies;
}

std::string ControlPath(const Kestrixd& driver) { return win32::DeviceControlPath(driver.SystemRoot(), driver.Name()); }

std::string Line(const json& request) { return request.dump() + "\n"; }

TEST(ControlLines, ABacklogPastTheLineLimitIsAnsweredInFull) {
  Kestrixd driver;
  ASSERT_TRUE(driver.Running());
  testsupport::LinePeer connection(ControlPath(driver));
  ASSERT_TRUE(connection.Connected());
  // The first request holds the answers back while the rest queue up behind it: more than the
  // limit of one line in large lines, then many small ones.
  std::string backlog = Line({{"cmd", "wait-record"}, {"code", 19}, {"timeout", 200}});
  const std::size_t large = kLineLimit / (1u << 20) + 4, small = 20000;
  std::string pad(1u << 20, 'x');
  for (std::size_t i = 0; i < large; ++i) backlog += Line({{"cmd", "status"}, {"pad", pad}});
  for (std::size_t i = 0; i < small; ++i) backlog += Line({{"cmd", "status"}});
  ASSERT_GT(backlog.size(), kLineLimit);

  bool sent = false;
  std::thread writer([&] { sent = connection.Send(backlog); });
  std::vector<json> replies = Replies(connection, 1 + large + small);
  writer.join();

  EXPECT_TRUE(sent);
  ASSERT_EQ(replies.size(), 1 + large + small);
  EXPECT_EQ(replies[0]["ok"], false);
  EXPECT_EQ(replies[0]["error"], "no such record came in time");
  for (std::size_t i = 1; i < replies.size(); ++i) ASSERT_EQ(replies[i]["ok"], true) << "reply " << i;
}

TEST(ControlLines, OneLinePastTheLimitEndsItsConnectionOnly) {
  Kestrixd driver;
  ASSERT_TRUE(driver.Running());
  {
    testsupport::LinePeer connection(ControlPath(driver));
    ASSERT_TRUE(connection.Connected());
    ASSERT_TRUE(connection.Send(Line({{"cmd", "status"}})));
    std::string tooLong = "{\"cmd\":\"status\",\"pad\":\"" + std::string(kLineLimit, 'x') + "\"}\n";
    connection.Send(tooLong);
    std::vector<json> replies = Replies(connection, 2);
    ASSERT_EQ(replies.size(), 1u);  // the short request's reply, then the end of the connection
    EXPECT_EQ(replies[0]["ok"], true);
  }
  EXPECT_EQ(driver.Control({{"cmd", "status"}})["ok"], true);
}

TEST(ControlLines, ASenderThatEndsItsSideGetsTheReplyOfEveryCompleteLine) {
  Kestrixd driver;
  ASSERT_TRUE(driver.Running());
  testsupport::LinePeer connection(ControlPath(driver));
  ASSERT_TRUE(connection.Connected());
  // A wait among them, answered only after the end of input; the unended line is no request.
  ASSERT_TRUE(connection.Send(Line({{"cmd", "status"}}) + Line({{"cmd", "wait-record"}, {"code", 19}, {"timeout", 200}}) +
                              Line({{"cmd", "rules"}}) + "{\"cmd\":\"status\""));
  connection.HalfClose();
  std::vector<json> replies = Replies(connection, 4);
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0]["ok"], true);
  EXPECT_EQ(replies[1]["error"], "no such record came in time");
  EXPECT_TRUE(replies[2].contains("rules"));
}

// A reply handed out while a record is logged lets the requests queued behind it go on at once:
// they find the record already in effect.
TEST(ControlLines, TheRequestQueuedBehindAWaitFindsItsRecordInEffect) {
  Kestrixd driver;
  ASSERT_TRUE(driver.Running());
  DeviceClient client(driver.DevicePath());
  ASSERT_TRUE(client.Open());
  ASSERT_TRUE(client.Map());
  testsupport::LinePeer connection(ControlPath(driver));
  ASSERT_TRUE(connection.Connected());
  ASSERT_TRUE(connection.Send(Line({{"cmd", "wait-record"}, {"code", 16}, {"timeout", 20000}}) +
                              Line({{"cmd", "rules"}})));
  // kestrixd serves its sockets in turn: once another connection is answered, the wait is set.
  ASSERT_EQ(driver.Control({{"cmd", "status"}})["ok"], true);

  Bytes rule(83, 0);
  rule[0] = 6;
  DWORD written = 0;
  ASSERT_TRUE(client.WriteRecord(Record(16, 0, rule), written));
  std::vector<json> replies = Replies(connection, 2);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0]["ok"], true);
  EXPECT_EQ(replies[0]["code"], 16);
  EXPECT_EQ(replies[1]["rules"], json::array({ToHex(rule)}));
}

}  // namespace
}  // namespace kestrixd_test
