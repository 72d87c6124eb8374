// vozoviri.exe against real peers: curl through its SOCKS5 endpoint to a small HTTP server,
// SOCKS5 clients of the test's own byte by byte, a UDP echo behind its relay, and its traffic
// websocket read with Boost.Beast's client.
#include <arpa/inet.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "companion_fixture.h"
#include "loopback_peers.h"
#include "test_support.h"

namespace {

using companion_test::Companion;
using testsupport::ReadFile;

const std::string kGreeting("\x05\x01\x00", 3);

std::string ConnectRequest(const std::string& field) { return std::string("\x05\x01\x00", 3) + field; }

// A raw SOCKS5 client: greets with method 00 and sends the request; the reply bytes it got.
std::string RequestReply(std::uint16_t socksPort, const std::string& request, const std::string& greeting = kGreeting,
                         std::size_t methodReply = 2) {
  int fd = peers::ConnectTcp("127.0.0.1", socksPort);
  if (fd < 0) return "<no connection>";
  peers::SendAll(fd, greeting);
  std::string method = peers::ReceiveExactly(fd, methodReply);
  std::string reply = method;
  if (method == std::string("\x05\x00", 2)) {
    peers::SendAll(fd, request);
    reply += peers::ReceiveToEnd(fd);
  } else {
    reply += peers::ReceiveToEnd(fd);
  }
  close(fd);
  return reply;
}

std::string Hex(const std::string& bytes) { return testsupport::ToHex(bytes.data(), bytes.size()); }

// A client that greeted and asked to connect to 127.0.0.1:port; reply is the request's reply.
int RelayTo(std::uint16_t socksPort, std::uint16_t port, std::string& reply) {
  int fd = peers::ConnectTcp("127.0.0.1", socksPort);
  peers::SendAll(fd, kGreeting);
  peers::ReceiveExactly(fd, 2);
  peers::SendAll(fd, ConnectRequest(peers::Ipv4Field("127.0.0.1", port)));
  reply = peers::ReceiveExactly(fd, 10);
  return fd;
}

class CompanionTest : public ::testing::Test {
 protected:
  testsupport::TempFolder work_{"parvo-companion-test"};
};

struct CurlCase {
  const char* name;
  std::vector<std::string> environment;
  std::string proxy;  // curl's proxy option and its value, "%d" where the SOCKS port goes
  std::string host;   // the URL's host, "%s" stands for the server's address
  const char* serverAddress;
  std::string logged;  // the request log's destination, "%d" for the HTTP port
};

std::string Fill(std::string text, const std::string& port) {
  std::size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, port);
  return text;
}

TEST_F(CompanionTest, CurlFetchesIntactThroughEveryHandshakeForm) {
  const CurlCase cases[] = {
      {"IPv4 literal", {}, "--socks5 127.0.0.1:%d", "127.0.0.1", "127.0.0.1", "{\"kind\":\"connect\",\"dst\":\"127.0.0.1:%d\"}"},
      {"domain name", {}, "--socks5-hostname 127.0.0.1:%d", "localhost", "127.0.0.1", "{\"kind\":\"connect\",\"dst\":\"localhost:%d\"}"},
      {"IPv6 literal", {}, "--socks5 127.0.0.1:%d", "[::1]", "::1", "{\"kind\":\"connect\",\"dst\":\"[::1]:%d\"}"},
      {"login", {"VOZOVIRI_SOCKS_USER=gamer", "VOZOVIRI_SOCKS_PASS=s3cret"}, "--socks5 gamer:s3cret@127.0.0.1:%d",
       "127.0.0.1", "127.0.0.1", "{\"kind\":\"auth\",\"user\":\"gamer\"}\n{\"kind\":\"connect\",\"dst\":\"127.0.0.1:%d\"}"},
      {"split replies", {"VOZOVIRI_SPLIT_REPLIES=1"}, "--socks5-hostname 127.0.0.1:%d", "localhost", "127.0.0.1",
       "{\"kind\":\"connect\",\"dst\":\"localhost:%d\"}"},
      {"coalesced reply, silent destination", {"VOZOVIRI_COALESCE_REPLY=1"}, "--socks5 127.0.0.1:%d", "127.0.0.1",
       "127.0.0.1", "{\"kind\":\"connect\",\"dst\":\"127.0.0.1:%d\"}"},
  };
  const std::size_t size = 3 * 1024 * 1024 + 17;
  for (const CurlCase& c : cases) {
    SCOPED_TRACE(c.name);
    peers::TcpServer http(c.serverAddress, peers::ServeHttp);
    ASSERT_TRUE(http.Listening());
    std::string log = work_ / (std::string("requests-") + std::to_string(&c - cases));
    auto environment = c.environment;
    environment.push_back("VOZOVIRI_REQUEST_LOG=" + log);
    Companion companion(environment);
    ASSERT_TRUE(companion.Ready()) << companion.Errors();
    std::string port = std::to_string(http.Port());
    std::string proxy = Fill(c.proxy, std::to_string(companion.SocksPort()));
    auto result = testsupport::Run({"curl", "-sS", "--max-time", "20", proxy.substr(0, proxy.find(' ')), proxy.substr(proxy.find(' ') + 1),
                                    "-o", work_ / "body", "http://" + c.host + ":" + port + "/" + std::to_string(size)},
                                   work_.Path());
    EXPECT_EQ(0, result.exitCode) << result.errors << companion.Errors();
    EXPECT_TRUE(ReadFile(work_ / "body") == peers::PatternBytes(size));
    EXPECT_EQ(Fill(c.logged, port) + "\n", ReadFile(log));
  }
}

// Whether a connection from uid 65534 to the loopback port is closed with no byte sent to it,
// after it sent its first request; only root can run a process as another user here.
bool AnotherUserIsClosedWithoutData(std::uint16_t port, const std::string& request) {
  // The child makes only system calls: everything it needs is ready before the fork.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{10, 0};
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      _exit(3);
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char byte;
    ssize_t got = recv(fd, &byte, 1, 0);
    // The request left unread makes the close a reset.
    _exit(got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 1);
  }
  if (child < 0) return false;
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The SOCKS5 and traffic ports serve the user who runs the companion; another local user's
// connection is closed without a word, while the user's own is answered.
TEST_F(CompanionTest, AnotherUsersConnectionsAreClosedWithoutData) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
  Companion companion;
  ASSERT_TRUE(companion.Ready()) << companion.Errors();
  EXPECT_TRUE(AnotherUserIsClosedWithoutData(companion.SocksPort(), kGreeting));
  EXPECT_TRUE(AnotherUserIsClosedWithoutData(companion.HttpPort(), "GET /traffic HTTP/1.1\r\nHost: x\r\n\r\n"));
  int own = peers::ConnectTcp("127.0.0.1", companion.SocksPort());
  ASSERT_GE(own, 0);
  peers::SendAll(own, kGreeting);
  EXPECT_EQ(Hex(peers::ReceiveExactly(own, 2)), "0500");
  close(own);
}

TEST_F(CompanionTest, RepliesWithTheRfc1928Codes) {
  peers::TcpServer open("127.0.0.1", peers::ServeHttp);
  std::uint16_t closedPort = [] {
    peers::TcpServer gone("127.0.0.1", [](int) {});
    return gone.Port();
  }();
  const std::string noLogin("\x05\x01\x00", 3), loginOnly("\x05\x01\x02", 3);
  struct Case {
    const char* name;
    std::vector<std::string> environment;
    std::string greeting;
    std::string request;
    std::string expected;  // hex of everything the companion answered
  } cases[] = {
      {"connection refused", {}, noLogin, ConnectRequest(peers::Ipv4Field("127.0.0.1", closedPort)),
       "0500" "05050001000000000000"},
      {"name that does not resolve", {}, noLogin, ConnectRequest(peers::DomainField("", 80)), "0500" "05040001000000000000"},
      {"address type 9", {}, noLogin, std::string("\x05\x01\x00\x09\x00", 5), "0500" "05080001000000000000"},
      {"BIND", {}, noLogin, std::string("\x05\x02\x00", 3) + peers::Ipv4Field("127.0.0.1", open.Port()),
       "0500" "05070001000000000000"},
      {"refused by knob", {"VOZOVIRI_REFUSE=connect"}, noLogin, ConnectRequest(peers::Ipv4Field("127.0.0.1", open.Port())),
       "0500" "05050001000000000000"},
      {"method refused by knob", {"VOZOVIRI_REFUSE=method"}, noLogin, "", "05ff"},
      {"login required, not offered", {"VOZOVIRI_SOCKS_USER=u", "VOZOVIRI_SOCKS_PASS=p"}, noLogin, "", "05ff"},
      {"login offered, not configured", {}, loginOnly, "", "05ff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Companion companion(c.environment);
    ASSERT_TRUE(companion.Ready()) << companion.Errors();
    EXPECT_EQ(c.expected, Hex(RequestReply(companion.SocksPort(), c.request, c.greeting)));
  }
}

TEST_F(CompanionTest, WrongPasswordIsRefusedAndLogged) {
  std::string log = work_ / "requests";
  Companion companion({"VOZOVIRI_SOCKS_USER=gamer", "VOZOVIRI_SOCKS_PASS=s3cret", "VOZOVIRI_REQUEST_LOG=" + log});
  ASSERT_TRUE(companion.Ready()) << companion.Errors();
  int fd = peers::ConnectTcp("127.0.0.1", companion.SocksPort());
  peers::SendAll(fd, std::string("\x05\x02\x00\x02", 4));
  EXPECT_EQ("0502", Hex(peers::ReceiveExactly(fd, 2)));
  peers::SendAll(fd, std::string("\x01\x05gamer\x06s3cre7", 14));
  EXPECT_EQ("0101", Hex(peers::ReceiveToEnd(fd)));
  close(fd);
  EXPECT_EQ("{\"kind\":\"auth\",\"user\":\"gamer\"}\n", ReadFile(log));
}

// A domain name need not be UTF-8: the request is answered and logged (with U+FFFD for what
// JSON cannot hold), and the companion serves the next one.
TEST_F(CompanionTest, DomainThatIsNoUtf8IsAnsweredAndLogged) {
  std::string log = work_ / "requests";
  Companion companion({"VOZOVIRI_REFUSE=connect", "VOZOVIRI_REQUEST_LOG=" + log});
  ASSERT_TRUE(companion.Ready()) << companion.Errors();
  std::string request = ConnectRequest(peers::DomainField(std::string("bad\x81name", 8), 80));
  EXPECT_EQ("0500" "05050001000000000000", Hex(RequestReply(companion.SocksPort(), request)));
  EXPECT_EQ("0500" "05050001000000000000", Hex(RequestReply(companion.SocksPort(), request)));
  std::string line = "{\"kind\":\"connect\",\"dst\":\"bad\xef\xbf\xbdname:80\"}\n";
  EXPECT_EQ(line + line, ReadFile(log));
}

// The bytes of each reply come in pieces; how many a read gets depends on the scheduler, so the
// test counts reads, never expects one byte each.
TEST_F(CompanionTest, SplitRepliesArriveInPieces) {
  peers::TcpServer open("127.0.0.1", peers::ServeHttp);
  Companion companion({"VOZOVIRI_SPLIT_REPLIES=1"});
  ASSERT_TRUE(companion.Ready()) << companion.Errors();
  int fd = peers::ConnectTcp("127.0.0.1", companion.SocksPort());
  auto receive = [fd](std::size_t size, int& reads) {
    std::string bytes;
    for (reads = 0; bytes.size() < size; ++reads) {
      std::string piece = peers::ReceiveSome(fd, size - bytes.size());
      if (piece.empty()) break;
      bytes += piece;
    }
    return bytes;
  };
  int reads = 0;
  peers::SendAll(fd, kGreeting);
  EXPECT_EQ("0500", Hex(receive(2, reads)));
  peers::SendAll(fd, ConnectRequest(peers::Ipv4Field("127.0.0.1", open.Port())));
  EXPECT_EQ("05000001", Hex(receive(10, reads).substr(0, 4)));
  EXPECT_GT(reads, 1);
  close(fd);
}

TEST_F(CompanionTest, CoalescedReplyTravelsWithTheDestinationsFirstBytes) {
  peers::TcpServer banner("127.0.0.1", [](int fd) {
    peers::SendAll(fd, "HELLO\n");
    peers::ReceiveToEnd(fd);
  });
  Companion companion({"VOZOVIRI_COALESCE_REPLY=1"});
  ASSERT_TRUE(companion.Ready()) << companion.Errors();
  int fd = peers::ConnectTcp("127.0.0.1", companion.SocksPort());
  peers::SendAll(fd, kGreeting);
  EXPECT_EQ("0500", Hex(peers::ReceiveExactly(fd, 2)));
  peers::SendAll(fd, ConnectRequest(peers::Ipv4Field("127.0.0.1", banner.Port())));
  std::string first = peers::ReceiveSome(fd);
  ASSERT_EQ(16u, first.size()) << Hex(first);
  EXPECT_EQ("05000001", Hex(first.substr(0, 4)));
  EXPECT_EQ("HELLO\n", first.substr(10));
  close(fd);
}

TEST_F(CompanionTest, RelayHalfClosesEachWayOnItsOwn) {
  // The destination reads to the end, then answers with the count and closes.
  peers::TcpServer counter("127.0.0.1", [](int fd) { peers::SendAll(fd, std::to_string(peers::ReceiveToEnd(fd).size())); });
  Companion companion;
  ASSERT_TRUE(companion.Ready()) << companion.Errors();
  std::string reply;
  int fd = RelayTo(companion.SocksPort(), counter.Port(), reply);
  EXPECT_EQ("05000001", Hex(reply.substr(0, 4)));
  ASSERT_TRUE(peers::SendAll(fd, peers::PatternBytes(2 * 1024 * 1024)));
  shutdown(fd, SHUT_WR);
  EXPECT_EQ("2097152", peers::ReceiveToEnd(fd));
  close(fd);
}

// Both ways at once, each longer than a direction moves before the other sessions get their turn.
TEST_F(CompanionTest, RelayCarriesBothWaysAtOnceIntact) {
  peers::TcpServer echo("127.0.0.1", [](int fd) {
    char chunk[65536];
    for (ssize_t got; (got = recv(fd, chunk, sizeof chunk, 0)) > 0;)
      if (!peers::SendAll(fd, std::string(chunk, static_cast<std::size_t>(got)))) return;
  });
  Companion companion;
  ASSERT_TRUE(companion.Ready()) << companion.Errors();
  std::string reply;
  int fd = RelayTo(companion.SocksPort(), echo.Port(), reply);
  ASSERT_EQ("05000001", Hex(reply.substr(0, 4)));
  const std::string sent = peers::PatternBytes(9 * 1024 * 1024 + 5);
  std::thread sender([&] {
    peers::SendAll(fd, sent);
    shutdown(fd, SHUT_WR);
  });
  std::string echoed = peers::ReceiveToEnd(fd);
  sender.join();
  close(fd);
  EXPECT_EQ(sent.size(), echoed.size());
  EXPECT_TRUE(echoed == sent);
}

// A loopback UDP socket of the test's own whose receive buffer holds any burst the tests send.
class BigBufferSocket {
 public:
  BigBufferSocket() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    int size = 16 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
    timeval timeout{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
  }
  ~BigBufferSocket() { close(fd_); }
  BigBufferSocket(const BigBufferSocket&) = delete;
  BigBufferSocket& operator=(const BigBufferSocket&) = delete;
  int Fd() const { return fd_; }
  std::uint16_t Port() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
  }
  // Datagrams that come until none comes for a while.
  int CountArrivals() {
    int count = 0;
    char buffer[2048];
    while (recv(fd_, buffer, sizeof buffer, 0) >= 0) {
      ++count;
      timeval quiet{1, 0};
      setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &quiet, sizeof quiet);
    }
    return count;
  }

 private:
  int fd_;
};

// A UDP client of the test's own: the association's control connection, and a socket bound on
// loopback that talks to the relay.
class UdpClient {
 public:
  explicit UdpClient(std::uint16_t socksPort) : control_(peers::ConnectTcp("127.0.0.1", socksPort)) {}
  ~UdpClient() {
    if (control_ >= 0) close(control_);
  }
  // The ASSOCIATE reply; on success the UDP socket is connected to the relay.
  std::string Associate() {
    peers::SendAll(control_, kGreeting);
    peers::ReceiveExactly(control_, 2);
    peers::SendAll(control_, std::string("\x05\x03\x00", 3) + peers::Ipv4Field("0.0.0.0", 0));
    std::string reply = peers::ReceiveExactly(control_, 10);
    if (reply.size() == 10 && reply[1] == 0) {
      sockaddr_in relay{};
      relay.sin_family = AF_INET;
      std::memcpy(&relay.sin_addr, &reply[4], 4);
      std::memcpy(&relay.sin_port, &reply[8], 2);
      connect(udp_.Fd(), reinterpret_cast<sockaddr*>(&relay), sizeof relay);
    }
    return reply;
  }
  void Send(const std::string& datagram) { send(udp_.Fd(), datagram.data(), datagram.size(), 0); }
  // The next datagram, or "<error N>".
  std::string Receive() {
    std::string buffer(65536, '\0');
    ssize_t n = recv(udp_.Fd(), &buffer[0], buffer.size(), 0);
    if (n < 0) return "<error " + std::to_string(errno) + ">";
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
  }
  // For waiting on the relay to go: a datagram relayed just before it went gets no answer.
  void ShortenReceiveTimeout() {
    timeval timeout{0, 100 * 1000};
    setsockopt(udp_.Fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  int CountArrivals() { return udp_.CountArrivals(); }
  void EndControl() {
    close(control_);
    control_ = -1;
  }

 private:
  int control_;
  BigBufferSocket udp_;
};

TEST_F(CompanionTest, UdpAssociationRelaysBothWaysUntilItsControlConnectionEnds) {
  peers::UdpEcho echo;
  std::string log = work_ / "requests";
  Companion companion({"VOZOVIRI_REQUEST_LOG=" + log});
  ASSERT_TRUE(companion.Ready()) << companion.Errors();
  UdpClient client(companion.SocksPort());
  std::string reply = client.Associate();
  ASSERT_EQ("050000017f000001", Hex(reply.substr(0, 8)));

  std::string header = std::string(3, '\0') + peers::Ipv4Field("127.0.0.1", echo.Port());
  for (std::string payload : {std::string("ping"), std::string(), std::string(1400, 'x')}) {
    client.Send(header + payload);
    EXPECT_EQ(Hex(header + payload), Hex(client.Receive()));
  }
  // Fragments are not reassembled: dropped, and the next datagram still goes through.
  client.Send(std::string("\0\0\x01", 3) + header.substr(3) + "frag");
  // A name goes through the resolver; this one resolves to one address on every machine.
  client.Send(std::string(3, '\0') + peers::DomainField("127.0.0.1", echo.Port()) + "named");
  EXPECT_EQ(Hex(header + "named"), Hex(client.Receive()));
  std::string port = std::to_string(echo.Port());
  EXPECT_EQ("{\"kind\":\"associate\"}\n"
            "{\"kind\":\"udp\",\"dst\":\"127.0.0.1:" + port + "\",\"bytes\":4}\n"
            "{\"kind\":\"udp\",\"dst\":\"127.0.0.1:" + port + "\",\"bytes\":0}\n"
            "{\"kind\":\"udp\",\"dst\":\"127.0.0.1:" + port + "\",\"bytes\":1400}\n"
            "{\"kind\":\"udp\",\"dst\":\"127.0.0.1:" + port + "\",\"bytes\":5}\n",
            ReadFile(log));

  client.EndControl();
  client.ShortenReceiveTimeout();
  // The relay socket goes with the association: the system then refuses datagrams to it.
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    client.Send(header + "late");
    return client.Receive() == "<error " + std::to_string(ECONNREFUSED) + ">";
  }));
}

TEST_F(CompanionTest, UdpAssociationKeepsABurstItCannotTakeAtOnceEachWay) {
  // Game datagrams come in bursts; a relay whose one thread is busy elsewhere (here: stopped)
  // holds a burst of a thousand in its receive buffers, and relays all of it once it runs again.
  constexpr int kBurst = 1000;
  Companion companion;
  ASSERT_TRUE(companion.Ready()) << companion.Errors();
  UdpClient client(companion.SocksPort());
  ASSERT_EQ("050000017f000001", Hex(client.Associate().substr(0, 8)));
  BigBufferSocket destination;
  const std::string datagram = std::string(3, '\0') + peers::Ipv4Field("127.0.0.1", destination.Port()) +
                               std::string(100, 'g');

  // The first datagram opens the relay's socket towards the destination, which answers to it.
  client.Send(datagram);
  char payload[2048];
  sockaddr_in outbound{};
  socklen_t outboundLength = sizeof outbound;
  ASSERT_EQ(100, recvfrom(destination.Fd(), payload, sizeof payload, 0, reinterpret_cast<sockaddr*>(&outbound),
                          &outboundLength));

  const pid_t pid = companion.Process().Pid();
  kill(pid, SIGSTOP);
  for (int i = 0; i < kBurst; ++i) {
    client.Send(datagram);
    sendto(destination.Fd(), payload, 100, 0, reinterpret_cast<sockaddr*>(&outbound), outboundLength);
  }
  kill(pid, SIGCONT);
  EXPECT_EQ(kBurst, destination.CountArrivals());
  EXPECT_EQ(kBurst, client.CountArrivals());
}

TEST_F(CompanionTest, AssociateRefusedByKnob) {
  Companion companion({"VOZOVIRI_REFUSE=associate"});
  ASSERT_TRUE(companion.Ready()) << companion.Errors();
  UdpClient client(companion.SocksPort());
  EXPECT_EQ("05070001000000000000", Hex(client.Associate()));
}

// "512B/s", or a figure with one decimal and KB/s, MB/s or GB/s.
bool IsRate(const std::string& text) {
  std::size_t digits = text.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string::npos) return false;
  std::string rest = text.substr(digits);
  if (rest == "B/s") return true;
  return rest.size() == 6 && rest[0] == '.' && std::isdigit(static_cast<unsigned char>(rest[1])) &&
         std::string("KMG").find(rest[2]) != std::string::npos && rest.substr(3) == "B/s";
}

// A websocket client on /traffic, reading text frames.
class TrafficClient {
 public:
  explicit TrafficClient(std::uint16_t port) : socket_(io_) {
    boost::system::error_code error;
    socket_.next_layer().connect({boost::asio::ip::make_address("127.0.0.1"), port}, error);
    if (!error) socket_.handshake("127.0.0.1:" + std::to_string(port), "/traffic", error);
    open_ = !error;
  }
  bool Open() const { return open_; }
  std::string Next() {
    boost::beast::flat_buffer buffer;
    boost::system::error_code error;
    socket_.read(buffer, error);
    if (error) return "<" + error.message() + ">";
    return boost::beast::buffers_to_string(buffer.data());
  }

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> socket_;
  bool open_ = false;
};

TEST_F(CompanionTest, TrafficSocketSendsFormattedFiguresOfItsOwnCounters) {
  peers::TcpServer http("127.0.0.1", peers::ServeHttp);
  Companion companion;
  ASSERT_TRUE(companion.Ready()) << companion.Errors();
  TrafficClient traffic(companion.HttpPort());
  ASSERT_TRUE(traffic.Open());
  auto check = [&](const std::string& text) {
    auto frame = nlohmann::json::parse(text, nullptr, false);
    EXPECT_TRUE(frame.is_object()) << text;
    EXPECT_EQ(0u, text.rfind("{\"up\":\"", 0)) << text;
    if (!frame.is_object()) return frame;
    EXPECT_TRUE(frame["up"].is_string() && IsRate(frame["up"].get<std::string>())) << text;
    EXPECT_TRUE(frame["down"].is_string() && IsRate(frame["down"].get<std::string>())) << text;
    EXPECT_TRUE(frame["ms"].is_number_integer() && frame["ms"].get<long>() >= 0) << text;
    return frame;
  };
  EXPECT_EQ("0B/s", check(traffic.Next())["down"]);

  auto start = std::chrono::steady_clock::now();
  auto result = testsupport::Run({"curl", "-sS", "--max-time", "20", "--socks5", "127.0.0.1:" + std::to_string(companion.SocksPort()),
                                  "-o", "/dev/null", "http://127.0.0.1:" + std::to_string(http.Port()) + "/4194304"},
                                 work_.Path());
  ASSERT_EQ(0, result.exitCode) << result.errors;
  // The figures cover the last whole second and a frame comes each second: the transfer shows
  // in the frames sent while it ran or in the next one or two. On a busy machine it takes
  // seconds, and the frames of all of them wait to be read.
  long frames = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count() + 5;
  bool sawDownload = false;
  for (long i = 0; i < frames && !sawDownload; ++i) sawDownload = check(traffic.Next())["down"] != "0B/s";
  EXPECT_TRUE(sawDownload);
}

// Even a connect on loopback, well under a millisecond, gives a latency: 0 means none measured.
TEST_F(CompanionTest, TrafficSocketCarriesTheMeasuredConnectLatency) {
  peers::TcpServer destination("127.0.0.1", [](int) {});
  ASSERT_TRUE(destination.Listening());
  Companion companion;
  ASSERT_TRUE(companion.Ready()) << companion.Errors();
  TrafficClient traffic(companion.HttpPort());
  ASSERT_TRUE(traffic.Open());
  auto latency = [&] {
    std::string text = traffic.Next();
    auto frame = nlohmann::json::parse(text, nullptr, false);
    EXPECT_TRUE(frame.is_object() && frame["ms"].is_number_integer()) << text;
    return frame.is_object() && frame["ms"].is_number_integer() ? frame["ms"].get<long>() : -1;
  };
  EXPECT_EQ(0, latency());

  std::string reply = RequestReply(companion.SocksPort(), ConnectRequest(peers::Ipv4Field("127.0.0.1", destination.Port())));
  ASSERT_EQ("050005000001", Hex(reply.substr(0, 6))) << Hex(reply);
  long ms = 0;
  // The figure is taken on the meter's next tick: the next frame or two show it.
  for (int i = 0; i < 5 && ms == 0; ++i) ms = latency();
  EXPECT_GE(ms, 1);
  // A second without connects keeps it.
  EXPECT_EQ(ms, latency());
}

TEST_F(CompanionTest, TrafficFramesKnobSendsTheFilesLinesInOrder) {
  testsupport::WriteFile(work_ / "frames", "{\"up\":\"1.2KB/s\",\"down\":\"35.0KB/s\",\"ms\":48}\nnot json\n{\"up\":5}\n");
  Companion companion({"VOZOVIRI_TRAFFIC_FRAMES=" + work_ / "frames"});
  ASSERT_TRUE(companion.Ready()) << companion.Errors();
  TrafficClient traffic(companion.HttpPort());
  ASSERT_TRUE(traffic.Open());
  EXPECT_EQ("{\"up\":\"1.2KB/s\",\"down\":\"35.0KB/s\",\"ms\":48}", traffic.Next());
  EXPECT_EQ("not json", traffic.Next());
  EXPECT_EQ("{\"up\":5}", traffic.Next());

  auto other = testsupport::Run({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                                 "http://127.0.0.1:" + std::to_string(companion.HttpPort()) + "/other"},
                                work_.Path());
  EXPECT_EQ("404", other.output);
}

TEST_F(CompanionTest, ExitAfterAppliesToTheFirstStartOnly) {
  std::string marker = work_ / "exited";
  std::vector<std::string> knob = {"VOZOVIRI_EXIT_AFTER_MS=200", "VOZOVIRI_EXIT_MARKER=" + marker};
  Companion first(knob);
  ASSERT_TRUE(first.Ready()) << first.Errors();
  EXPECT_EQ(1, first.Process().Wait());
  EXPECT_EQ(0, access(marker.c_str(), F_OK));

  Companion restart(knob);
  ASSERT_TRUE(restart.Ready()) << restart.Errors();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(restart.Process().Running());
  EXPECT_EQ(0, restart.Process().Stop(SIGTERM));
  EXPECT_NE(std::string::npos, restart.Errors().find("ending on SIGTERM"));
}

TEST_F(CompanionTest, LogsThatTheServerDecipheredNeverTheAddress) {
  Companion companion;
  ASSERT_TRUE(companion.Ready()) << companion.Errors();
  EXPECT_EQ(0, companion.Process().Stop(SIGTERM));
  EXPECT_NE(std::string::npos, companion.Errors().find("server entry deciphered"));
  EXPECT_EQ(std::string::npos, companion.Errors().find("198.18.0.1"));
}

// A stop signal must end it wherever it is in its start: right after it told its ports (its loop
// may not wait yet, its threads may just be starting), and while it waits to listen. Each one it
// missed would hang its parent's stop.
TEST_F(CompanionTest, EndsOnSigtermAtAnyMomentAfterItStarts) {
  constexpr std::chrono::seconds kPatience{10};
  for (int start = 0; start < 25; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    Companion companion;
    ASSERT_TRUE(companion.Ready()) << companion.Errors();
    EXPECT_EQ(0, companion.Process().Stop(SIGTERM, kPatience)) << companion.Errors();
    EXPECT_NE(std::string::npos, companion.Errors().find("ending on SIGTERM")) << companion.Errors();
  }

  SCOPED_TRACE("before it listens");
  testsupport::ChildProcess slow(
      {companion_test::CompanionPath(), "-c",
       companion_test::WriteCompanionConfig(work_.Path(), companion_test::kEncipheredServer, 0, 0)},
      work_.Path(), {std::string("PARVO_AES_KEY=") + companion_test::kKeyPair, "VOZOVIRI_LISTEN_AFTER_MS=2000"});
  ASSERT_TRUE(testsupport::WaitUntil([&] { return slow.Errors().find("server entry deciphered") != std::string::npos; }))
      << slow.Errors();
  EXPECT_EQ(0, slow.Stop(SIGTERM, kPatience)) << slow.Errors();
  EXPECT_NE(std::string::npos, slow.Errors().find("ending on SIGTERM")) << slow.Errors();
}

TEST_F(CompanionTest, RefusesToStartOnBadInput) {
  std::string good = companion_test::WriteCompanionConfig(work_.Path(), companion_test::kEncipheredServer, 0, 0);
  auto config = [&](const std::string& name, const std::string& text) {
    testsupport::WriteFile(work_ / name, text);
    return work_ / name;
  };
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    int status;
    std::string message;
  } cases[] = {
      {"no arguments", {}, {}, 2, "usage: vozoviri.exe -c PATH"},
      {"-c alone", {"-c"}, {}, 2, "usage"},
      {"another option", {"-x", good}, {}, 2, "usage"},
      {"an extra argument", {"-c", good, "more"}, {}, 2, "usage"},
      {"missing file", {"-c", work_ / "none.json"}, {}, 1, "cannot open"},
      {"no JSON", {"-c", config("a.json", "{")}, {}, 1, "not a JSON object"},
      {"no socksapi", {"-c", config("b.json", "{\"httpapi\":\"127.0.0.1:0\",\"server\":\"x\"}")}, {}, 1, "\"socksapi\" is missing"},
      {"not loopback", {"-c", config("c.json", "{\"httpapi\":\"0.0.0.0:1\",\"server\":\"x\",\"socksapi\":\"127.0.0.1:0\"}")},
       {}, 1, "\"httpapi\" is not 127.0.0.1:PORT"},
      {"port out of range", {"-c", config("d.json", "{\"httpapi\":\"127.0.0.1:0\",\"server\":\"x\",\"socksapi\":\"127.0.0.1:65536\"}")},
       {}, 1, "\"socksapi\" is not 127.0.0.1:PORT"},
      {"server no cipher text", {"-c", config("e.json", "{\"httpapi\":\"127.0.0.1:0\",\"server\":\"198.18.0.1:443\",\"socksapi\":\"127.0.0.1:0\"}")}, {}, 1,
       "\"server\" does not decipher"},
      {"server under another key", {"-c", good}, {"PARVO_AES_KEY=00000000000000000000000000000000:000102030405060708090a0b0c0d0e0f"},
       1, "\"server\" does not decipher"},
      {"unknown refusal", {"-c", good}, {"VOZOVIRI_REFUSE=everything"}, 2, "VOZOVIRI_REFUSE takes"},
      {"exit without marker", {"-c", good}, {"VOZOVIRI_EXIT_AFTER_MS=10"}, 2, "needs VOZOVIRI_EXIT_MARKER"},
      {"listen delay not a number", {"-c", good}, {"VOZOVIRI_LISTEN_AFTER_MS=soon"}, 2,
       "VOZOVIRI_LISTEN_AFTER_MS takes a number of milliseconds"},
      {"user without password", {"-c", good}, {"VOZOVIRI_SOCKS_USER=u"}, 2, "go together"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {companion_test::CompanionPath()};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    // The case's own entries come first: the first of two with one name is the one that counts.
    std::vector<std::string> environment = c.environment;
    environment.push_back(std::string("PARVO_AES_KEY=") + companion_test::kKeyPair);
    auto result = testsupport::Run(argv, work_.Path(), environment);
    EXPECT_EQ(c.status, result.exitCode) << result.errors;
    EXPECT_NE(std::string::npos, result.errors.find(c.message)) << result.errors;
    EXPECT_EQ(std::string::npos, result.errors.find("198.18.0.1")) << result.errors;
  }
}

}  // namespace
