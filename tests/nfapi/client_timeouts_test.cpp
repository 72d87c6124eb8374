// The time-out pass with the layer's test clock: idle filtered connections are aborted, deferred
// closes end the inbound stream, and nothing waits for real time but the pass's own second.
#include "client_fixture.h"
#include "driver_record.h"
#include "win32/testing.h"

namespace nfapi_test {
namespace {

class Timeouts : public ClientTest {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    win32test::UseManualClock(start_ += 100000000);
    Start();
  }
  void TearDown() override {
    nfapi::SetTcpTimeout(0);
    ClientTest::TearDown();
    win32test::UseRealClock();
  }
  ULONGLONG Filtered(int port) {
    ULONGLONG id = Control({{"cmd", "tcp-established"}, {"pid", 1}, {"local", "10.0.0.2:" + std::to_string(port)},
                            {"remote", "198.18.0.1:80"}})["id"];
    Settle();
    return id;
  }
  // A batch makes the I/O thread run the pass right after it; the handler call of the batch
  // after that shows the pass is done.
  void Pass() {
    Control({{"cmd", "send"}, {"code", 26}, {"id", 0}});
    Settle();
  }
  std::size_t Aborts(ULONGLONG id) {
    std::size_t count = 0;
    for (const Json& control : Ioctls(0x2201A0)) count += control["hex"] == ToHex(&id, 8);
    return count;
  }
  static ULONGLONG start_;
};
ULONGLONG Timeouts::start_ = 1000000;

TEST_F(Timeouts, TheGlobalTimeoutAbortsIdleFilteredConnectionsOnce) {
  struct Case {
    const char* name;
    DWORD timeout;
    ULONGLONG idle;
    std::size_t aborts;
  } cases[] = {
      {"no time-out", 0, 40000, 0},
      {"idle within it", 30000, 29000, 0},
      {"idle beyond it", 30000, 40000, 1},
  };
  int port = 100;
  for (const Case& c : cases) {
    ULONGLONG id = Filtered(port++);
    nfapi::SetTcpTimeout(c.timeout);
    win32test::AdvanceClock(c.idle);
    Pass();
    EXPECT_EQ(Aborts(id), c.aborts) << c.name;
    if (c.aborts) {
      // The abort also ends the outbound stream.
      Json end = WaitRecord(nfapi::kTcpSend, id);
      EXPECT_EQ(end["hex"], "") << c.name;
      // A timed-out connection is not looked at again.
      win32test::AdvanceClock(100000);
      Pass();
      EXPECT_EQ(Aborts(id), 1u) << c.name;
    }
    nfapi::SetTcpTimeout(0);
    win32test::AdvanceClock(10000);  // the next case's pass is due
  }
  EXPECT_EQ(nfapi::SetTcpTimeout(5), 0u);
  EXPECT_EQ(nfapi::SetTcpTimeout(0), 5u);
}

TEST_F(Timeouts, APassRunsAtMostEveryTenSeconds) {
  ULONGLONG id = Filtered(200);
  nfapi::SetTcpTimeout(1000);
  win32test::AdvanceClock(20000);
  Pass();
  ASSERT_EQ(Aborts(id), 1u);
  ULONGLONG other = Filtered(201);
  win32test::AdvanceClock(9000);
  Pass();
  EXPECT_EQ(Aborts(other), 0u);
  win32test::AdvanceClock(1000);
  Pass();
  EXPECT_EQ(Aborts(other), 1u);
}

TEST_F(Timeouts, AnEndedInboundStreamGivesTheConnectionSixtySeconds) {
  ULONGLONG id = Filtered(300);
  EXPECT_EQ(nfapi::TcpPostReceive(id, nullptr, 0), nfapi::kSuccess);
  ASSERT_TRUE(WaitRecord(nfapi::kTcpReceive, id)["ok"]);
  // Later receive posts are dropped once the end went out. Each flush makes the connection
  // active and ends with the handler hearing that the driver can take more: wait for each.
  ASSERT_TRUE(handler.WaitForSlot("TcpCanReceive", 1));
  EXPECT_EQ(nfapi::TcpPostReceive(id, "late", 4), nfapi::kSuccess);
  ASSERT_TRUE(handler.WaitForSlot("TcpCanReceive", 2));
  win32test::AdvanceClock(59000);
  Pass();
  EXPECT_EQ(Aborts(id), 0u);
  win32test::AdvanceClock(11000);  // 70 s idle, and the next pass is due
  Pass();
  EXPECT_EQ(Aborts(id), 1u);
  EXPECT_EQ(Records(nfapi::kTcpReceive, id).size(), 1u);
}

TEST_F(Timeouts, ADeferredCloseEndsTheInboundStreamOnceTheConnectionIsIdle) {
  ULONGLONG id = Filtered(400);
  ASSERT_TRUE(Control({{"cmd", "send"}, {"code", 27}, {"id", id}})["ok"]);
  Settle();
  win32test::AdvanceClock(10000);  // idle must exceed ten seconds
  Pass();
  EXPECT_TRUE(Records(nfapi::kTcpReceive, id).empty());
  win32test::AdvanceClock(10001);
  Pass();
  Json end = WaitRecord(nfapi::kTcpReceive, id);
  ASSERT_TRUE(end["ok"]);
  EXPECT_EQ(end["hex"], "");
  // The flush is over (its own time-out set) once the handler hears the driver can take more.
  ASSERT_TRUE(handler.WaitForSlot("TcpCanReceive"));
  EXPECT_EQ(Aborts(id), 0u);
  // From then on its own sixty seconds run.
  win32test::AdvanceClock(61000);
  Pass();
  EXPECT_EQ(Aborts(id), 1u);
}

}  // namespace
}  // namespace nfapi_test
