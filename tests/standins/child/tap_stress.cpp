// Programs that catch the connection tap in the middle of its own work, as real programs may:
//   tap_stress signals COUNT INTERVAL   sends on one UDP socket from its main loop and from a
//                                       signal handler that interrupts it every INTERVAL
//                                       microseconds (send is async-signal-safe); prints how many
//                                       datagrams each side sent
//   tap_stress forks COUNT              threads "connect" UDP sockets again and again while the
//                                       main thread forks COUNT children that close them; prints
//                                       "forked"
// Each "connects" its UDP sockets to a sink of its own, so that under the tap they are sockets
// the tap keeps a peer for, and ends by itself.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

sockaddr_in sinkAddress{};
int sender = -1;
volatile sig_atomic_t fromHandler = 0;

int OpenSink() {
  int sink = socket(AF_INET, SOCK_DGRAM, 0);
  sinkAddress.sin_family = AF_INET;
  sinkAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof sinkAddress;
  if (sink < 0 || bind(sink, reinterpret_cast<sockaddr*>(&sinkAddress), sizeof sinkAddress) != 0 ||
      getsockname(sink, reinterpret_cast<sockaddr*>(&sinkAddress), &length) != 0)
    return -1;
  return sink;
}

int ConnectToSink() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&sinkAddress), sizeof sinkAddress) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void OnAlarm(int) {
  if (send(sender, "h", 1, MSG_DONTWAIT) == 1) fromHandler = fromHandler + 1;
}

int Signals(long count, suseconds_t interval) {
  int sink = OpenSink();
  sender = ConnectToSink();
  if (sink < 0 || sender < 0) return 1;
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

constexpr int kChurners = 4;
std::atomic<bool> stop{false};
int churned[kChurners];

void* Churn(void* slot) {
  int fd = *static_cast<int*>(slot);
  while (!stop.load()) connect(fd, reinterpret_cast<sockaddr*>(&sinkAddress), sizeof sinkAddress);
  return nullptr;
}

int Forks(long count) {
  if (OpenSink() < 0) return 1;
  pthread_t threads[kChurners];
  for (int i = 0; i < kChurners; ++i) {
    churned[i] = ConnectToSink();
    if (churned[i] < 0 || pthread_create(&threads[i], nullptr, Churn, &churned[i]) != 0) return 1;
  }
  for (long i = 0; i < count; ++i) {
    pid_t child = fork();
    if (child == 0) {
      for (int fd : churned) close(fd);
      _exit(0);
    }
    if (child < 0 || waitpid(child, nullptr, 0) != child) return 1;
  }
  stop.store(true);
  for (pthread_t thread : threads) pthread_join(thread, nullptr);
  std::printf("forked\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "signals") == 0) return Signals(std::atol(argv[2]), std::atol(argv[3]));
  if (argc == 3 && std::strcmp(argv[1], "forks") == 0) return Forks(std::atol(argv[2]));
  std::fprintf(stderr, "usage: tap_stress signals COUNT INTERVAL | forks COUNT\n");
  return 2;
}
