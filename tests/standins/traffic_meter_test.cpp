// The companion's latency figure from connect times the test gives: the median of a tick's
// connects in whole milliseconds rounded up, kept through ticks without any.
#include <chrono>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "traffic_meter.h"

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using vozoviri::TrafficMeter;

// Reads the "ms" field of the meter's JSON frame.
long Latency(const TrafficMeter& meter) { return nlohmann::json::parse(meter.Frame())["ms"].get<long>(); }

// Worked cases: 2200 microseconds is 2.2 ms, rounded up to 3. {2, 100, 6, 4} sorts to 2, 4, 6,
// 100, and the middle two average 5. The median keeps a 3000 ms outlier from moving the figure off
// 1.
TEST(TrafficMeter, LatencyIsTheMedianOfTheTicksConnectsRoundedUp) {
  struct Case {
    const char* name;
    std::vector<TrafficMeter::Duration> times;
    long ms;
  } cases[] = {
      {"none measured yet", {}, 0},
      {"one on loopback", {microseconds(40)}, 1},
      {"a whole millisecond", {milliseconds(1)}, 1},
      {"a part over", {microseconds(2200)}, 3},
      {"odd count", {milliseconds(3), milliseconds(90), milliseconds(4)}, 4},
      {"even count, halfway between the middle two", {milliseconds(2), milliseconds(100), milliseconds(6), milliseconds(4)}, 5},
      {"one slow connect among fast ones", {milliseconds(1), milliseconds(3000), milliseconds(1)}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrafficMeter meter;
    for (auto took : c.times) meter.AddConnectTime(took);
    // Before the first Tick, the figure is 0 whatever was added.
    EXPECT_EQ(0, Latency(meter)) << "the figure changes on the tick only";
    meter.Tick();
    EXPECT_EQ(c.ms, Latency(meter));
  }
}

TEST(TrafficMeter, ATickWithoutConnectsKeepsTheLastFigureAndTheNextTickCountsOnlyItsOwn) {
  TrafficMeter meter;
  for (int i = 0; i < 3; ++i) meter.AddConnectTime(milliseconds(20));
  meter.Tick();
  EXPECT_EQ(20, Latency(meter));
  // Two ticks with nothing added leave 20 in place rather than dropping it to 0.
  meter.Tick();
  meter.Tick();
  EXPECT_EQ(20, Latency(meter));
  meter.AddConnectTime(milliseconds(7));
  // Only the 7 ms connect added since the last tick counts; the three 20 ms ones are not carried
  // over.
  meter.Tick();
  EXPECT_EQ(7, Latency(meter));
}

}  // namespace
