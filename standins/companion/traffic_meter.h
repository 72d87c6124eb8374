// The companion's own byte counters and the figures the traffic websocket shows.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vozoviri {

class TrafficMeter {
 public:
  void CountUp(std::size_t bytes) { up_ += bytes; }
  void CountDown(std::size_t bytes) { down_ += bytes; }
  void SetLastConnectMs(std::int64_t ms) { lastConnectMs_ = ms; }
  // Turns the bytes since the last tick into rates; called about once a second.
  void Tick();
  // {"up":"12.3KB/s","down":"0B/s","ms":N} with the rates of the last tick.
  std::string Frame() const;

 private:
  std::uint64_t up_ = 0, down_ = 0;
  std::uint64_t upAtTick_ = 0, downAtTick_ = 0;
  double upRate_ = 0, downRate_ = 0;
  std::int64_t lastConnectMs_ = 0;
  std::chrono::steady_clock::time_point lastTick_ = std::chrono::steady_clock::now();
};

// "512B/s", "12.3KB/s", "4.0MB/s", "1.1GB/s" (units of 1024).
std::string FormatRate(double bytesPerSecond);

}  // namespace vozoviri
