/*
 * Load-tests EchoServer over loopback with a parameterised family, connection count and size. Each
 * connection runs a client thread that sends a distinct pattern from a writer thread while it
 * reads the echo up to end of stream. Each thread writes only its own index in the result vectors,
 * and the main thread checks them after every join.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "echo_server.h"
#include "loopback_peer.h"

namespace {

struct EchoCase {
  const char* name;
  int family;
  int connections;
  size_t bytesEach;
};

class IOCPEcho : public testing::TestWithParam<EchoCase> {};

// Each byte is (i*131 + i/8191 + seed*17) & 0xff. For seed 0, i=1 gives 131 and i=2 gives 262 &
// 0xff = 6. Because the seed differs per connection, bytes echoed on the wrong connection show up
// as a mismatch.
std::string Pattern(size_t length, int seed) {
  std::string data(length, '\0');
  for (size_t i = 0; i < length; ++i) data[i] = static_cast<char>((i * 131 + i / 8191 + seed * 17) & 0xff);
  return data;
}

// Each client writes from a thread of its own while it reads the echo, then ends its sending
// side and reads up to the server's end of stream.
TEST_P(IOCPEcho, EveryByteComesBackInOrder) {
  const EchoCase& c = GetParam();
  EchoServer server;
  ASSERT_TRUE(server.Start(c.family));
  std::vector<std::string> sent(c.connections), echoed(c.connections);
  std::vector<std::string> failures(c.connections);
  std::vector<std::thread> clients;
  for (int i = 0; i < c.connections; ++i) {
    sent[i] = Pattern(c.bytesEach, i);
    clients.emplace_back([&, i] {
      loopback::Peer peer = loopback::Peer::Connect(c.family == AF_INET6 ? loopback::kFamilyInet6
                                                                         : loopback::kFamilyInet,
                                                    server.Port());
      if (!peer.ok()) {
        failures[i] = "connect failed, errno " + std::to_string(peer.error());
        return;
      }
      // Writing runs alongside reading because the server sends a new receive only after its echo
      // is sent. A client that wrote everything before reading would stall both sides once the
      // socket buffers fill.
      bool wrote = false;
      std::thread writer([&] {
        wrote = peer.SendAll(sent[i].data(), sent[i].size());
        peer.ShutdownSend();
      });
      bool read = peer.ReceiveToEnd(echoed[i]);
      writer.join();
      if (!wrote || !read) failures[i] = std::string(wrote ? "" : "sending failed ") + (read ? "" : "reading failed");
    });
  }
  for (auto& client : clients) client.join();
  for (int i = 0; i < c.connections; ++i) {
    EXPECT_EQ(failures[i], "") << "connection " << i;
    EXPECT_EQ(echoed[i].size(), sent[i].size()) << "connection " << i;
    // Comparing with == keeps a failure from printing both multi-megabyte strings, as EXPECT_EQ
    // would.
    EXPECT_TRUE(echoed[i] == sent[i]) << "connection " << i;
  }
  server.Stop();
}

// The cases are one 8 MiB stream over IPv4, one 4 MiB stream over IPv6, and 64 connections of 64
// KiB each over IPv4. The lambda turns each case's name into the test's name.
INSTANTIATE_TEST_SUITE_P(Loads, IOCPEcho,
                         testing::Values(EchoCase{"LargeTransferIPv4", AF_INET, 1, 8u << 20},
                                         EchoCase{"LargeTransferIPv6", AF_INET6, 1, 4u << 20},
                                         EchoCase{"ManyConnections", AF_INET, 64, 64u << 10}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
