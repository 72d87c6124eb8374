// kestrixd's control socket under a long backlog: its limit holds for each request line, never
// for all the lines a peer has queued.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "device_client.h"
#include "kestrixd_fixture.h"
#include "win32/system_root.h"

namespace kestrixd_test {
namespace {

using nlohmann::json;

constexpr std::size_t kLineLimit = 64u << 20;

// One connection to the control socket, written and read by hand.
class ControlConnection {
 public:
  explicit ControlConnection(const Kestrixd& driver) {
    std::string path = win32::DeviceControlPath(driver.SystemRoot(), driver.Name());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~ControlConnection() {
    if (fd_ >= 0) close(fd_);
  }
  bool Open() const { return fd_ >= 0; }

  // False once the peer has closed the connection.
  bool Send(const std::string& text) const {
    for (std::size_t sent = 0; sent < text.size();) {
      ssize_t n = send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Ends the sending side: the peer reads the end of input after what was sent.
  void HalfClose() const { shutdown(fd_, SHUT_WR); }

  // Reads reply lines until `count` have come, the peer closes, or nothing comes for a while.
  std::vector<json> Replies(std::size_t count) const {
    std::vector<json> replies;
    std::string input;
    while (replies.size() < count) {
      pollfd readable{fd_, POLLIN, 0};
      if (poll(&readable, 1, 20000) != 1) break;
      char chunk[65536];
      ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      input.append(chunk, static_cast<std::size_t>(n));
      for (std::size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1))
        replies.push_back(json::parse(input.substr(0, end), nullptr, false));
    }
    return replies;
  }

 private:
  int fd_ = -1;
};

std::string Line(const json& request) { return request.dump() + "\n"; }

TEST(ControlLines, ABacklogPastTheLineLimitIsAnsweredInFull) {
  Kestrixd driver;
  ASSERT_TRUE(driver.Running());
  ControlConnection connection(driver);
  ASSERT_TRUE(connection.Open());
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
  std::vector<json> replies = connection.Replies(1 + large + small);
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
    ControlConnection connection(driver);
    ASSERT_TRUE(connection.Open());
    ASSERT_TRUE(connection.Send(Line({{"cmd", "status"}})));
    std::string tooLong = "{\"cmd\":\"status\",\"pad\":\"" + std::string(kLineLimit, 'x') + "\"}\n";
    connection.Send(tooLong);
    std::vector<json> replies = connection.Replies(2);
    ASSERT_EQ(replies.size(), 1u);  // the short request's reply, then the end of the connection
    EXPECT_EQ(replies[0]["ok"], true);
  }
  EXPECT_EQ(driver.Control({{"cmd", "status"}})["ok"], true);
}

TEST(ControlLines, ASenderThatEndsItsSideGetsTheReplyOfEveryCompleteLine) {
  Kestrixd driver;
  ASSERT_TRUE(driver.Running());
  ControlConnection connection(driver);
  ASSERT_TRUE(connection.Open());
  // A wait among them, answered only after the end of input; the unended line is no request.
  ASSERT_TRUE(connection.Send(Line({{"cmd", "status"}}) + Line({{"cmd", "wait-record"}, {"code", 19}, {"timeout", 200}}) +
                              Line({{"cmd", "rules"}}) + "{\"cmd\":\"status\""));
  connection.HalfClose();
  std::vector<json> replies = connection.Replies(4);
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
  ControlConnection connection(driver);
  ASSERT_TRUE(connection.Open());
  ASSERT_TRUE(connection.Send(Line({{"cmd", "wait-record"}, {"code", 16}, {"timeout", 20000}}) +
                              Line({{"cmd", "rules"}})));
  // kestrixd serves its sockets in turn: once another connection is answered, the wait is set.
  ASSERT_EQ(driver.Control({{"cmd", "status"}})["ok"], true);

  Bytes rule(83, 0);
  rule[0] = 6;
  DWORD written = 0;
  ASSERT_TRUE(client.WriteRecord(Record(16, 0, rule), written));
  std::vector<json> replies = connection.Replies(2);
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0]["ok"], true);
  EXPECT_EQ(replies[0]["code"], 16);
  EXPECT_EQ(replies[1]["rules"], json::array({ToHex(rule)}));
}

}  // namespace
}  // namespace kestrixd_test
