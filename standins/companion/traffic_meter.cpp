/*
 * Keeps the relay's statistics. Each Tick turns the byte counters into rates per second since the
 * last tick, and the connect times gathered since then into their median. Frame reports the latest
 * values as ordered JSON.
 */
#include "traffic_meter.h"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace vozoviri {

namespace {

// The middle time, or halfway between the two middle ones; reorders `times`.
TrafficMeter::Duration Median(std::vector<TrafficMeter::Duration>& times) {
  auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
  std::nth_element(times.begin(), middle, times.end());
  if (times.size() % 2 == 1) return *middle;
  // With an even count, the lower middle value is the largest one before middle; 1, 2, 3, 4 gives
  // halfway between 2 and 3.
  TrafficMeter::Duration lower = *std::max_element(times.begin(), middle);
  return lower + (*middle - lower) / 2;
}

}  // namespace

void TrafficMeter::Tick() {
  if (!connectTimes_.empty()) {
    // Rounded up to whole milliseconds; with no new samples the previous latency stays.
    latencyMs_ = std::chrono::ceil<std::chrono::milliseconds>(Median(connectTimes_)).count();
    connectTimes_.clear();
  }
  auto now = std::chrono::steady_clock::now();
  double seconds = std::chrono::duration<double>(now - lastTick_).count();
  if (seconds <= 0) return;
  upRate_ = static_cast<double>(up_ - upAtTick_) / seconds;
  downRate_ = static_cast<double>(down_ - downAtTick_) / seconds;
  upAtTick_ = up_;
  downAtTick_ = down_;
  lastTick_ = now;
}

std::string TrafficMeter::Frame() const {
  return nlohmann::ordered_json{{"up", FormatRate(upRate_)}, {"down", FormatRate(downRate_)},
                                {"ms", latencyMs_}}
      .dump();
}

std::string FormatRate(double bytesPerSecond) {
  static const char* const units[] = {"KB/s", "MB/s", "GB/s"};
  char text[32];
  if (bytesPerSecond < 1024) {
    std::snprintf(text, sizeof text, "%.0fB/s", bytesPerSecond);
    return text;
  }
  double value = bytesPerSecond / 1024;
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < sizeof units / sizeof units[0]) value /= 1024, ++unit;
  std::snprintf(text, sizeof text, "%.1f%s", value, units[unit]);
  return text;
}

}  // namespace vozoviri
