// The game socket the UDP benchmark runs, straight and under kestrix-run: one UDP socket that
// sends 100-byte datagrams to an echo and takes the echoes back.
//   udp_client flood COUNT HOST PORT          as fast as the path takes them, at most 256 waiting
//                                             for their echo; prints echoes per second and lost
//   udp_client paced RATE SECONDS HOST PORT   RATE a second; prints the round trip's p99 in ms,
//                                             the median and lost
//   udp_client burst RATE SECONDS HOST PORT   the same from a socket's first datagram on; prints
//                                             in ms the time to the first echo, the longest wait
//                                             for an echo of the first 256 from when each was
//                                             due to be sent, the longest while with no echo
//                                             after the first and how far the sends fell behind,
//                                             then lost, lost of the first 256 and echoes that
//                                             came twice
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kDatagram = 100;
constexpr long kMaxWaiting = 256;
constexpr int kQuietMs = 2000;  // no echo for this long: the rest are lost
// A burst's echoes may wait seconds behind a path that is still setting up: as long as the
// stalls it is there to show.
constexpr int kBurstQuietMs = 6000;
constexpr std::uint64_t kBurstHead = 256;

struct Datagram {
  std::uint64_t sequence;
  std::int64_t sentNs;
  char padding[kDatagram - 16];
};

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

struct Peer {
  int fd;
  sockaddr_in address{};
};

bool Open(Peer& peer, const char* host, int port) {
  peer.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  peer.address.sin_family = AF_INET;
  peer.address.sin_port = htons(static_cast<std::uint16_t>(port));
  int size = 4 << 20;
  setsockopt(peer.fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  return peer.fd >= 0 && inet_pton(AF_INET, host, &peer.address.sin_addr) == 1;
}

bool Send(const Peer& peer, std::uint64_t sequence) {
  Datagram datagram{sequence, Now(), {}};
  return sendto(peer.fd, &datagram, sizeof datagram, 0, reinterpret_cast<const sockaddr*>(&peer.address),
                sizeof peer.address) == static_cast<ssize_t>(sizeof datagram);
}

// Takes echoes until `expected` came or none came for `quietMs`; calls `echo` with each one's
// sequence number and round trip in nanoseconds.
template <class Echo>
void Receive(const Peer& peer, std::uint64_t expected, std::atomic<std::uint64_t>& received, Echo echo,
             int quietMs = kQuietMs) {
  while (received < expected) {
    pollfd ready{peer.fd, POLLIN, 0};
    if (poll(&ready, 1, quietMs) != 1) return;
    Datagram datagram;
    if (recvfrom(peer.fd, &datagram, sizeof datagram, 0, nullptr, nullptr) != static_cast<ssize_t>(sizeof datagram))
      continue;
    echo(datagram.sequence, Now() - datagram.sentNs);
    ++received;
  }
}

int Flood(std::uint64_t count, const char* host, int port) {
  Peer peer;
  if (!Open(peer, host, port)) return 1;
  std::atomic<std::uint64_t> received{0};
  std::atomic<std::int64_t> lastEcho{Now()};
  std::atomic<bool> listening{true};
  std::thread receiver([&] {
    Receive(peer, count, received, [&](std::uint64_t, std::int64_t) { lastEcho = Now(); });
    listening = false;
  });
  const std::int64_t start = Now();
  std::uint64_t forgiven = 0;  // sent, and given up for lost
  std::int64_t forgivenAt = start;
  // Once the receiver has given the rest up for lost, what is still sent would never be counted.
  for (std::uint64_t sent = 0; sent < count && listening;) {
    if (static_cast<long>(sent - received - forgiven) >= kMaxWaiting) {
      // The echo of a datagram the path dropped never comes: after a quiet while the window
      // moves on without it. The quiet while starts again with each move too, so that a path
      // that echoes nothing still gets one window per while, not a flood.
      if (Now() - std::max<std::int64_t>(lastEcho, forgivenAt) < 100'000'000) {
        std::this_thread::yield();
        continue;
      }
      forgiven = sent - received;
      forgivenAt = Now();
    }
    if (Send(peer, sent)) ++sent;
  }
  receiver.join();
  double seconds = (lastEcho - start) / 1e9;
  std::printf("%.0f %llu\n", seconds > 0 ? received / seconds : 0.0,
              static_cast<unsigned long long>(count - received));
  close(peer.fd);
  return received > 0 ? 0 : 1;
}

// When the datagram of that sequence number is due, `rate` a second from `start` (ns).
std::int64_t Due(std::int64_t start, double rate, std::uint64_t sequence) {
  return start + static_cast<std::int64_t>(static_cast<double>(sequence) * 1e9 / rate);
}

// `count` datagrams, `rate` a second from `start`; how far (ns) the sends fell behind at most,
// as a send that blocks holds the game's own loop back.
std::int64_t SendPaced(const Peer& peer, double rate, std::uint64_t count, std::int64_t start = Now()) {
  std::int64_t behind = 0;
  for (std::uint64_t sent = 0; sent < count; ++sent) {
    const std::int64_t due = Due(start, rate, sent);
    std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(due)));
    behind = std::max(behind, Now() - due);
    Send(peer, sent);
  }
  return behind;
}

int Paced(double rate, double seconds, const char* host, int port) {
  Peer peer;
  if (!Open(peer, host, port)) return 1;
  const std::uint64_t count = static_cast<std::uint64_t>(rate * seconds);
  std::atomic<std::uint64_t> received{0};
  std::vector<std::int64_t> trips;
  trips.reserve(count);
  std::thread receiver(
      [&] { Receive(peer, count, received, [&](std::uint64_t, std::int64_t trip) { trips.push_back(trip); }); });
  SendPaced(peer, rate, count);
  receiver.join();
  close(peer.fd);
  if (trips.empty()) return 1;
  std::sort(trips.begin(), trips.end());
  std::printf("%.2f %.2f %llu\n", trips[trips.size() * 99 / 100] / 1e6, trips[trips.size() / 2] / 1e6,
              static_cast<unsigned long long>(count - trips.size()));
  return 0;
}

int Burst(double rate, double seconds, const char* host, int port) {
  Peer peer;
  if (!Open(peer, host, port)) return 1;
  const std::uint64_t count = static_cast<std::uint64_t>(rate * seconds);
  std::atomic<std::uint64_t> received{0};
  const std::int64_t start = Now();
  std::int64_t firstEcho = -1, lastEcho = 0, longestHead = 0, longestSilence = 0;
  std::vector<bool> echoed(count, false);
  std::uint64_t twice = 0;
  std::thread receiver([&] {
    Receive(
        peer, count, received,
        [&](std::uint64_t sequence, std::int64_t) {
          const std::int64_t now = Now();
          if (firstEcho < 0) firstEcho = now - start;
          else longestSilence = std::max(longestSilence, now - lastEcho);
          lastEcho = now;
          if (sequence >= count) return;
          if (echoed[sequence]) ++twice;
          echoed[sequence] = true;
          if (sequence < kBurstHead) longestHead = std::max(longestHead, now - Due(start, rate, sequence));
        },
        kBurstQuietMs);
  });
  const std::int64_t behind = SendPaced(peer, rate, count, start);
  receiver.join();
  close(peer.fd);
  if (firstEcho < 0) return 1;
  const auto head = echoed.begin() + static_cast<std::ptrdiff_t>(std::min(count, kBurstHead));
  const auto lost = [](auto from, auto to) { return static_cast<unsigned long long>(std::count(from, to, false)); };
  std::printf("%.2f %.2f %.2f %.2f %llu %llu %llu\n", firstEcho / 1e6, longestHead / 1e6, longestSilence / 1e6,
              behind / 1e6, lost(echoed.begin(), echoed.end()), lost(echoed.begin(), head), static_cast<unsigned long long>(twice));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "flood") == 0)
    return Flood(std::strtoull(argv[2], nullptr, 10), argv[3], std::atoi(argv[4]));
  if (argc == 6 && std::strcmp(argv[1], "paced") == 0)
    return Paced(std::atof(argv[2]), std::atof(argv[3]), argv[4], std::atoi(argv[5]));
  if (argc == 6 && std::strcmp(argv[1], "burst") == 0)
    return Burst(std::atof(argv[2]), std::atof(argv[3]), argv[4], std::atoi(argv[5]));
  std::fprintf(stderr, "usage: udp_client flood COUNT HOST PORT | paced|burst RATE SECONDS HOST PORT\n");
  return 2;
}
