// vozoviri.exe -c PATH: the companion process. Reads vozoviri.json, checks that its server entry
// deciphers, serves SOCKS5 and the traffic websocket on 127.0.0.1 and relays straight to the
// destinations, in the foreground until it is terminated.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "companion_config.h"
#include "companion_context.h"
#include "companion_log.h"
#include "knobs.h"
#include "request_log.h"
#include "server_cipher.h"
#include "loopback_listener.h"
#include "socks_session.h"
#include "stop_signals.h"
#include "traffic_meter.h"
#include "traffic_session.h"

namespace {

using namespace vozoviri;
using boost::system::error_code;

constexpr int kUsageStatus = 2;
constexpr int kFailureStatus = 1;

bool CreateMarker(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int Run(const std::string& configPath, int stopSignals) {
  boost::asio::io_context io(1);
  // One that comes before the ports listen ends the loop as soon as it runs.
  StopSignals stops(io, stopSignals, [&](int signal) {
    LogLine(std::string("ending on ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT"));
    io.stop();
  });
  Knobs knobs;
  CompanionConfig config;
  std::string error, server;
  if (!LoadKnobs(knobs, error)) {
    LogLine(error);
    return kUsageStatus;
  }
  if (!LoadCompanionConfig(configPath, config, error)) {
    LogLine(error);
    return kFailureStatus;
  }
  if (!DecipherServer(config.enciphered, server, error)) {
    LogLine(error + "; refusing to start");
    return kFailureStatus;
  }
  // The address itself stays out of the log.
  LogLine("server entry deciphered");
  RequestLog requests(knobs.requestLog);
  if (!requests.Open()) {
    LogLine("cannot open VOZOVIRI_REQUEST_LOG file " + knobs.requestLog + ": " + std::strerror(errno));
    return kUsageStatus;
  }

  TrafficMeter meter;
  CompanionContext context{io, knobs, requests, meter};
  int status = 0;
  if (knobs.listenAfterMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(knobs.listenAfterMs));
  LoopbackListener<SocksSession> socks(context);
  LoopbackListener<TrafficSession> traffic(context);
  if (!socks.Listen(config.socksPort, error) || !traffic.Listen(config.httpPort, error)) {
    LogLine(error);
    return kFailureStatus;
  }
  LogLine("SOCKS5 on 127.0.0.1:" + std::to_string(socks.Port()) + ", traffic on ws://127.0.0.1:" +
          std::to_string(traffic.Port()) + "/traffic");

  boost::asio::steady_timer exitTimer(io);
  if (knobs.exitAfterMs >= 0) {
    exitTimer.expires_after(std::chrono::milliseconds(knobs.exitAfterMs));
    exitTimer.async_wait([&](const error_code& failure) {
      if (failure) return;
      // The marker tells the restarts that the early exit has happened.
      if (!CreateMarker(knobs.exitMarker)) LogLine("cannot create VOZOVIRI_EXIT_MARKER file " + knobs.exitMarker);
      LogLine("exiting as VOZOVIRI_EXIT_AFTER_MS asks");
      status = kFailureStatus;
      io.stop();
    });
  }

  boost::asio::steady_timer ticker(io);
  std::function<void()> tick = [&] {
    ticker.expires_after(std::chrono::seconds(1));
    ticker.async_wait([&](const error_code& failure) {
      if (failure) return;
      meter.Tick();
      tick();
    });
  };
  tick();

  io.run();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything could start a thread, so that every thread has them blocked.
  std::string error;
  int stopSignals = StopSignals::Block(error);
  if (stopSignals < 0) {
    LogLine(error);
    return kFailureStatus;
  }
  // Started with the soft descriptor limit a game gets; every relayed connection holds two.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (argc != 3 || std::strcmp(argv[1], "-c") != 0) {
    LogLine("usage: vozoviri.exe -c PATH");
    return kUsageStatus;
  }
  signal(SIGPIPE, SIG_IGN);
  return Run(argv[2], stopSignals);
}
