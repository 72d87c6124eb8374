/*
 * Exercises the readers of incoming message payloads and the builders of outgoing reports. Each
 * reader test runs a table of payloads against the expected result, and a dropped frame shows as
 * an empty expectation. The Reports tests run with a CApp and a CINIConfig made inside a temporary
 * folder, and they set the user id, server id and current game that GetWsAccoline reads back into
 * its JSON.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "AccServerMessage.h"
#include "CApp.h"
#include "CINIConfig.h"
#include "CWsPack.h"
#include "DeviceId.h"
#include "SessionSettings.h"
#include "TrafficMessage.h"
#include "test_support.h"

namespace {

TEST(TrafficMessage, FramesGiveTheThreeTextsOrNothing) {
  struct Case {
    const char* payload;
    const char* texts;  // up|down|ms, or "" when the frame is dropped
  };
  // The cases show that ms is cut toward zero (12.7 gives 12) and must fit an int (2147483647
  // passes, 2147483648 and 1e20 drop the frame). up and down must be strings and ms a number,
  // while extra members are ignored.
  const Case cases[] = {
      {R"({"up":"1.2KB/s","down":"35.0KB/s","ms":48})", "up: 1.2KB/s|dow: 35.0KB/s|48ms"},
      {R"({"up":"","down":"","ms":0,"extra":[1]})", "up: |dow: |0ms"},
      {R"({"up":"a","down":"b","ms":12.7})", "up: a|dow: b|12ms"},
      {R"({"up":"a","down":"b","ms":-1})", "up: a|dow: b|-1ms"},
      {R"({"up":"a","down":"b","ms":2147483647})", "up: a|dow: b|2147483647ms"},
      {R"({"up":"a","down":"b","ms":2147483648})", ""},
      {R"({"up":"a","down":"b","ms":1e20})", ""},
      {R"({"up":1,"down":"b","ms":1})", ""},
      {R"({"up":"a","down":"b","ms":"1"})", ""},
      {R"({"up":"a","down":"b"})", ""},
      {R"(["up"])", ""},
      {"not json", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    TrafficTexts texts;
    bool read = ReadTrafficMessage(c.payload, texts);
    EXPECT_EQ(read ? texts.up + "|" + texts.down + "|" + texts.ms : "", c.texts) << c.payload;
  }
}

TEST(AccServerMessage, StopsMessagesAndDroppedFrames) {
  struct Case {
    const char* payload;
    int code;
    const char* text;
  };
  // A numeric code of 4001, even written as 4001.0, gives 5 with no text, even when a message is
  // present. Any other frame with a string message gives 4, including the string "4001". A frame
  // with no string message gives -1.
  const Case cases[] = {
      {R"({"code":4001})", 5, ""},
      {R"({"code":4001.0,"message":"x"})", 5, ""},
      {R"({"code":200,"message":"维护通知"})", 4, "维护通知"},
      {R"({"code":"4001","message":"m"})", 4, "m"},
      {R"({"code":200})", -1, ""},
      {R"({"code":200,"message":5})", -1, ""},
      {R"([4001])", -1, ""},
      {"not json", -1, ""},
  };
  for (const Case& c : cases) {
    std::string text;
    EXPECT_EQ(ReadAccServerMessage(c.payload, text), c.code) << c.payload;
    EXPECT_EQ(text, c.text) << c.payload;
  }
}

class Reports : public ::testing::Test {
 protected:
  // The working folder changes before CApp and CINIConfig are made, so that anything they read or
  // write lands in the temporary folder.
  void SetUp() override {
    ASSERT_EQ(getcwd(previous_, sizeof previous_), previous_);
    ASSERT_EQ(chdir(folder_.Path().c_str()), 0);
    app_ = std::make_unique<CApp>();
    config_ = std::make_unique<CINIConfig>();
  }
  void TearDown() override {
    // Both objects are destroyed while the temporary folder is still the working folder, in the
    // reverse of the order they were made.
    config_.reset();
    app_.reset();
    ASSERT_EQ(chdir(previous_), 0);
  }
  testsupport::TempFolder folder_{"parvo-reports"};
  char previous_[4096] = {};
  std::unique_ptr<CApp> app_;
  std::unique_ptr<CINIConfig> config_;
};

// The expected text has its keys in sorted order and no spaces. An embedded quote comes out
// escaped as \", and an empty user id is still sent as "".
TEST_F(Reports, TheReportIsCompactWithItsMembersInKeyOrder) {
  SetUserId("100");
  app_->SetServerId("7");
  GameInfo game;
  game.id = 12;
  app_->SetCurrentGame(game);
  EXPECT_EQ(CWsPack::GetWsAccoline(4), R"({"gamesid":12,"os":3,"serverid":"7","ssport":0,"type":4,"userid":"100","uuid":")" +
                                           GetDeviceId() + R"("})");
  app_->SetServerId("a\"b");
  SetUserId("");
  EXPECT_EQ(CWsPack::GetWsAccoline(2), R"({"gamesid":12,"os":3,"serverid":"a\"b","ssport":0,"type":2,"userid":"","uuid":")" +
                                           GetDeviceId() + R"("})");
}

TEST_F(Reports, TextThatIsNoUtf8IsSentReplaced) {
  // The byte 0xFF is not valid UTF-8, so it must come out as U+FFFD, which is EF BF BD in UTF-8.
  app_->SetServerId("a\xff");
  std::string report = CWsPack::GetWsAccoline(3);
  EXPECT_NE(report.find("\"serverid\":\"a\xEF\xBF\xBD\""), std::string::npos) << report;
}

TEST(Heartbeat, IsExactlyTypeZero) { EXPECT_EQ(CWsPack::GetWsHeartbeat(), R"({"type":0})"); }

}  // namespace
