// A program that sends on one UDP socket from its main loop and from a signal handler that
// interrupts it every INTERVAL microseconds, as programs may: send is async-signal-safe. It
// "connects" the socket to a sink of its own first, so that under the connection tap the socket
// is one the tap keeps a peer for. Prints how many datagrams each side sent, and ends.
//   signal_sender COUNT INTERVAL
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

int sender = -1;
volatile sig_atomic_t fromHandler = 0;

void OnAlarm(int) {
  if (send(sender, "h", 1, MSG_DONTWAIT) == 1) fromHandler = fromHandler + 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: signal_sender COUNT INTERVAL\n");
    return 2;
  }
  long count = std::atol(argv[1]);
  suseconds_t interval = std::atol(argv[2]);
  int sink = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  sender = socket(AF_INET, SOCK_DGRAM, 0);
  if (sink < 0 || sender < 0 || bind(sink, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(sink, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("signal_sender: set-up");
    return 1;
  }
  struct sigaction action {};
  action.sa_handler = OnAlarm;
  action.sa_flags = SA_RESTART;
  sigaction(SIGALRM, &action, nullptr);
  itimerval often{{0, interval}, {0, interval}};
  setitimer(ITIMER_REAL, &often, nullptr);
  long fromMain = 0;
  char drained[16];
  for (long i = 0; i < count; ++i) {
    if (send(sender, "m", 1, MSG_DONTWAIT) == 1) ++fromMain;
    while (recv(sink, drained, sizeof drained, MSG_DONTWAIT) > 0) {
    }
  }
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  std::printf("main %ld handler %s\n", fromMain, fromHandler > 0 ? "some" : "none");
  return 0;
}
