// The small client the tap benchmark runs, straight and under kestrix-run:
//   tap_client connections COUNT HOST PORT   connect, 16 bytes each way, close; prints per second
//   tap_client download HOST PORT            reads to the end of stream; prints MiB/s
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Returns a connected TCP socket, or -1 if connect fails. Nagle is off so that each 16-byte write
// leaves at once. The host is parsed as a dotted IPv4 address.
int Connect(const char* host, int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, host, &address.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// One round of the connections test. It sends 16 bytes (15 characters and the terminating zero),
// then reads until 16 have come back, since recv may return them in pieces. A read of 0 or -1 ends
// the loop with false.
bool Exchange(const char* host, int port) {
  int fd = Connect(host, port);
  if (fd < 0) return false;
  char bytes[16] = "0123456789abcde";
  // MSG_NOSIGNAL turns a reset by the peer into a failed send instead of a SIGPIPE that would end
  // the process.
  bool ok = send(fd, bytes, sizeof bytes, MSG_NOSIGNAL) == sizeof bytes;
  for (size_t got = 0; ok && got < sizeof bytes;) {
    ssize_t now = recv(fd, bytes + got, sizeof bytes - got, 0);
    ok = now > 0;
    got += ok ? static_cast<size_t>(now) : 0;
  }
  close(fd);
  return ok;
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

// The figure is the first thing on stdout, where the benchmark reads it with atof. Any failure
// exits nonzero with nothing printed, so the benchmark records 0.
int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "connections") == 0) {
    int count = std::atoi(argv[2]);
    auto start = Clock::now();
    for (int i = 0; i < count; ++i)
      if (!Exchange(argv[3], std::atoi(argv[4]))) return 1;
    std::printf("%.0f\n", count / Seconds(start));
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "download") == 0) {
    int fd = Connect(argv[2], std::atoi(argv[3]));
    if (fd < 0) return 1;
    std::vector<char> buffer(1 << 17);
    long long total = 0;
    auto start = Clock::now();
    // Reads until the server closes (0) or an error (-1). The timer starts after connect, so the
    // rate covers the transfer alone.
    for (ssize_t got; (got = read(fd, buffer.data(), buffer.size())) > 0;) total += got;
    // For example, 128 MiB read in 0.5 s prints "256.0 134217728"; atof takes only the first
    // number.
    std::printf("%.1f %lld\n", total / Seconds(start) / (1 << 20), total);
    close(fd);
    return 0;
  }
  std::fprintf(stderr, "usage: tap_client connections COUNT HOST PORT | download HOST PORT\n");
  return 2;
}
