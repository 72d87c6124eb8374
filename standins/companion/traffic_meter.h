// The companion's own byte counters and the figures the traffic websocket shows. Like the rest
// of the companion it runs on the one I/O thread only, so nothing here locks.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace vozoviri {

class TrafficMeter {
 public:
  using Duration = std::chrono::steady_clock::duration;

  void CountUp(std::size_t bytes) { up_ += bytes; }
  void CountDown(std::size_t bytes) { down_ += bytes; }
  // How long one upstream TCP connect took, from its start to the destination's answer.
  void AddConnectTime(Duration took) { connectTimes_.push_back(took); }
  // Turns the bytes since the last tick into rates, and the connects since the last tick into
  // the latency: their median, in whole milliseconds rounded up, so a connect that was measured
  // never shows as 0. A tick without connects keeps the latency it had. Called about once a
  // second.
  void Tick();
  // {"up":"12.3KB/s","down":"0B/s","ms":N} with the figures of the last tick; "ms" is 0 until
  // a connect was measured.
  std::string Frame() const;

 private:
  std::uint64_t up_ = 0, down_ = 0;
  std::uint64_t upAtTick_ = 0, downAtTick_ = 0;
  double upRate_ = 0, downRate_ = 0;
  std::vector<Duration> connectTimes_;  // since the last tick
  std::int64_t latencyMs_ = 0;
  std::chrono::steady_clock::time_point lastTick_ = std::chrono::steady_clock::now();
};

// "512B/s", "12.3KB/s", "4.0MB/s", "1.1GB/s" (units of 1024).
std::string FormatRate(double bytesPerSecond);

}  // namespace vozoviri
