// The backend stand-in's session websocket /acc, with a real websocket client (Boost.Beast), and
// its control socket.
#include <chrono>
#include <optional>
#include <thread>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backend_test_base.h"

namespace {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using nlohmann::json;

// One client connection to /acc; every wait is bounded.
class AccClient {
 public:
  // The handshake's outcome: success, or e.g. websocket::error::upgrade_declined.
  boost::system::error_code Connect(std::uint16_t port) {
    boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"), port);
    beast::get_lowest_layer(socket_).expires_after(std::chrono::seconds(10));
    boost::system::error_code error;
    beast::get_lowest_layer(socket_).socket().connect(endpoint, error);
    if (!error) socket_.handshake("127.0.0.1:" + std::to_string(port), "/acc", error);
    // Clears the deadline so that it can't cut short a later async_read in Read.
    beast::get_lowest_layer(socket_).expires_never();
    return error;
  }

  void Send(const std::string& payload, bool binary = false) {
    // Text frames unless binary is asked for; the flag applies to this write and to later ones.
    socket_.binary(binary);
    socket_.write(boost::asio::buffer(payload));
  }

  // The next message, or nothing when the connection ended (`ended` says how) or none came.
  std::optional<std::string> Read(boost::system::error_code& ended) {
    beast::flat_buffer buffer;
    bool done = false;
    socket_.async_read(buffer, [&](const boost::system::error_code& error, std::size_t) {
      ended = error;
      done = true;
    });
    // restart is needed because the previous run_for left the context stopped.
    context_.restart();
    context_.run_for(std::chrono::seconds(10));
    if (!done) {
      // Closing the socket makes the pending read complete with an error. run then lets its
      // handler finish before buffer, done and ended, which the handler holds by reference, go out
      // of scope.
      beast::get_lowest_layer(socket_).close();
      context_.restart();
      context_.run();
      ended = boost::asio::error::timed_out;
      return std::nullopt;
    }
    // A close frame from the server shows up here as websocket::error::closed.
    if (ended) return std::nullopt;
    return beast::buffers_to_string(buffer.data());
  }
  std::optional<std::string> Read() {
    boost::system::error_code ignored;
    return Read(ignored);
  }
  websocket::close_reason CloseReason() const { return socket_.reason(); }

 private:
  boost::asio::io_context context_;
  websocket::stream<beast::tcp_stream> socket_{context_};
};

class BackendAccTest : public backend_test::BackendTest {
 protected:
  bool OpenCountIs(std::size_t count) {
    return testsupport::WaitUntil([&] { return backend_.Control({{"cmd", "status"}})["acc"]["open"] == count; });
  }
};

TEST_F(BackendAccTest, EveryFrameReceivedIsRecordedInOrder) {
  AccClient client;
  ASSERT_FALSE(client.Connect(backend_.Port()));
  const std::string report =
      R"({"gamesid":900,"os":3,"serverid":"local-01","ssport":0,"type":2,"userid":"10086","uuid":"u-1"})";
  client.Send("{\"type\":0}");
  client.Send(report);
  client.Send(std::string("\x00\xff", 2), true);
  // Blocks until a frame with index 2 or more exists, so all three sends are recorded before they
  // are listed.
  const json third = Ask({{"cmd", "wait-frame"}, {"from", 2}})["frame"];
  EXPECT_EQ(third["hex"], "00ff");
  EXPECT_EQ(third["binary"], true);
  // Lists the frames and empties the record in one command.
  const json frames = Ask({{"cmd", "frames"}, {"clear", true}})["frames"];
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0]["text"], "{\"type\":0}");
  EXPECT_EQ(frames[1]["text"], report);  // byte for byte
  EXPECT_EQ(frames[0]["connection"], frames[1]["connection"]);
  EXPECT_TRUE(Ask({{"cmd", "frames"}})["frames"].empty());

  // A second connection's frames are told apart; waiting goes on across the clear.
  AccClient second;
  ASSERT_FALSE(second.Connect(backend_.Port()));
  second.Send("{\"type\":0}");
  // Indexes go on from 3 after the clear, and match picks a frame by its text.
  const json next = Ask({{"cmd", "wait-frame"}, {"from", 3}, {"match", {{"text", "{\"type\":0}"}}}})["frame"];
  EXPECT_EQ(next["index"], 3);
  EXPECT_NE(next["connection"], frames[0]["connection"]);
  // The two handshakes, one per connection.
  const json handshakes = Ask({{"cmd", "hits"}})["hits"];
  ASSERT_EQ(handshakes.size(), 2u);
  EXPECT_EQ(handshakes[0]["path"], "/acc");
}

TEST_F(BackendAccTest, PushedFramesReachEveryOpenConnection) {
  AccClient first, second;
  ASSERT_FALSE(first.Connect(backend_.Port()));
  ASSERT_FALSE(second.Connect(backend_.Port()));
  ASSERT_TRUE(OpenCountIs(2));
  // sent counts the connections the frame went to; a frame given as JSON arrives as its dump.
  EXPECT_EQ(Ask({{"cmd", "push"}, {"frame", {{"code", 4001}}}})["sent"], 2);
  EXPECT_EQ(Ask({{"cmd", "push"}, {"text", "{\"code\":200,\"message\":\"维护通知\"}"}})["sent"], 2);
  // Each client gets both pushes in the order they were sent.
  for (AccClient* client : {&first, &second}) {
    EXPECT_EQ(client->Read(), "{\"code\":4001}");
    EXPECT_EQ(client->Read(), "{\"code\":200,\"message\":\"维护通知\"}");
  }
}

TEST_F(BackendAccTest, DroppedConnectionsEndWithACloseFrameOrAbruptly) {
  for (bool abrupt : {false, true}) {
    SCOPED_TRACE(abrupt ? "abrupt" : "close frame");
    AccClient client;
    ASSERT_FALSE(client.Connect(backend_.Port()));
    ASSERT_TRUE(OpenCountIs(1));
    EXPECT_EQ(Ask({{"cmd", "drop"}, {"abrupt", abrupt}})["dropped"], 1);
    boost::system::error_code ended;
    EXPECT_FALSE(client.Read(ended));
    if (abrupt) {
      // An abrupt drop ends the read with a transport error: neither a close frame nor the wait
      // running out.
      EXPECT_NE(ended, websocket::error::closed);
      EXPECT_NE(ended, boost::asio::error::timed_out);
    } else {
      EXPECT_EQ(ended, websocket::error::closed);
      EXPECT_EQ(client.CloseReason().code, websocket::close_code::going_away);
    }
    EXPECT_TRUE(OpenCountIs(0));
    // Once the drop is done nothing is open, so a push reaches no one.
    EXPECT_EQ(Ask({{"cmd", "push"}, {"text", "late"}})["sent"], 0);
  }
}

TEST_F(BackendAccTest, TheStandInEndsCleanlyWithAConnectionOpen) {
  AccClient client;
  ASSERT_FALSE(client.Connect(backend_.Port()));
  client.Send("{\"type\":0}");
  ASSERT_TRUE(OpenCountIs(1));
  EXPECT_TRUE(backend_.Stop()) << backend_.Errors();
}

TEST_F(BackendAccTest, RefusedHandshakesGetForbiddenAndTheNextOneOpens) {
  // refusing tells how many handshakes will be declined; Beast reports the declined upgrade as
  // upgrade_declined.
  EXPECT_EQ(Ask({{"cmd", "refuse-handshake"}, {"count", 2}})["refusing"], 2);
  for (int i = 0; i < 2; ++i) {
    AccClient refused;
    EXPECT_EQ(refused.Connect(backend_.Port()), websocket::error::upgrade_declined);
  }
  AccClient client;
  EXPECT_FALSE(client.Connect(backend_.Port()));
  const json acc = Ask({{"cmd", "status"}})["acc"];
  EXPECT_EQ(acc["opened"], 1);
  EXPECT_EQ(acc["refusing"], 0);
  // The refused handshakes count as hits too.
  EXPECT_EQ(Ask({{"cmd", "hits"}})["hits"].size(), 3u);
}

TEST_F(BackendAccTest, TheControlSocketAnswersEveryLineAndWaitsWithADeadline) {
  const std::string path = backend_.ControlPath();
  // A line that isn't JSON and an unknown command each still get an answer, with ok false.
  EXPECT_EQ(json::parse(testsupport::AskUnixSocket(path, "no json", 5000))["ok"], false);
  EXPECT_EQ(json::parse(testsupport::AskUnixSocket(path, "{\"cmd\":\"explode\"}", 5000))["ok"], false);
  const json echoed = json::parse(testsupport::AskUnixSocket(path, R"({"cmd":"status","id":"s1"})", 5000));
  EXPECT_EQ(echoed["id"], "s1");
  EXPECT_EQ(echoed["port"], backend_.Port());
  // No hit comes within 50 ms, so the wait ends with ok false and an error text.
  const json late = backend_.Control({{"cmd", "wait-hit"}, {"timeout", 50}});
  EXPECT_EQ(late["ok"], false);
  EXPECT_TRUE(late["error"].is_string());
  // A wait answered by a hit that comes while it waits.
  std::thread fetch([&] { backend_test::Fetch(backend_.BaseUrl() + "?service=Jorvick.GetData"); });
  const json hit = backend_.Control(
      {{"cmd", "wait-hit"}, {"match", {{"service", "Jorvick.GetData"}}}, {"timeout", 20000}});
  fetch.join();
  EXPECT_EQ(hit["ok"], true);
  EXPECT_EQ(hit["hit"]["query"], "service=Jorvick.GetData");
}

// A request line is taken up to 1 MiB, the most a command with a fault or a frame needs: a
// longer one ends its own connection unanswered, and the socket goes on answering the others.
TEST_F(BackendAccTest, ALinePastTheLongestRequestEndsItsConnectionOnly) {
  constexpr std::size_t kLineLimit = 1u << 20;
  const std::string head = json({{"cmd", "status"}, {"pad", ""}}).dump();
  struct Case {
    const char* name;
    std::size_t size;
    bool answered;
  } cases[] = {{"a line at the bound", kLineLimit, true}, {"one byte past it", kLineLimit + 1, false}};
  for (const Case& c : cases) {
    // pad brings the dumped JSON to exactly c.size bytes. head, {"cmd":"status","pad":""}, is 25
    // bytes and each x adds one, so the line at the bound carries 1048551 x's.
    const std::string line = json({{"cmd", "status"}, {"pad", std::string(c.size - head.size(), 'x')}}).dump();
    // Parsed without exceptions, so a missing answer gives a discarded value, which isn't an
    // object.
    const json reply = json::parse(testsupport::AskUnixSocket(backend_.ControlPath(), line, 30000), nullptr, false);
    EXPECT_EQ(reply.is_object() && reply["ok"] == true, c.answered) << c.name;
  }
  // The oversized line didn't stop the socket from answering a new connection.
  EXPECT_EQ(Ask({{"cmd", "status"}})["ok"], true);
}

}  // namespace
