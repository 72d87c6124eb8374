#include "Socks5Handshake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Socks5Messages.h"
#include "test_support.h"

namespace {

using Outcome = Socks5::Handshake::Outcome;

const std::string kCommand = "command";

struct StepCase {
  const char* name;
  const char* user;
  const char* replies;             // hex: what the server sends, in one piece
  std::vector<Outcome> outcomes;   // one per Feed until all is taken or the set-up is over
  std::vector<std::string> sent;   // the messages of the Send outcomes, in order
};

class HandshakeTest : public testing::TestWithParam<StepCase> {};

// The server's bytes come in one piece; each Send is answered by what follows in them.
TEST_P(HandshakeTest, TellsWhatFollows) {
  const StepCase& c = GetParam();
  std::vector<std::uint8_t> bytes = testsupport::Hex(c.replies);
  Socks5::Handshake handshake;
  EXPECT_EQ(handshake.Begin(c.user, "secret", kCommand), Socks5::Greeting(c.user));
  EXPECT_TRUE(handshake.Running());
  std::vector<Outcome> outcomes;
  std::vector<std::string> sent;
  size_t offset = 0;
  while (handshake.Running() && outcomes.size() < 8) {
    size_t consumed = 0;
    std::string message;
    Outcome outcome = handshake.Feed(bytes.data() + offset, bytes.size() - offset, consumed, message);
    offset += consumed;
    outcomes.push_back(outcome);
    if (outcome == Outcome::Send) sent.push_back(message);
    if (outcome == Outcome::NeedMore) break;
  }
  EXPECT_EQ(outcomes, c.outcomes);
  EXPECT_EQ(sent, c.sent);
}

const std::string kLogin = Socks5::Authentication("user", "secret");

INSTANTIATE_TEST_SUITE_P(
    Steps, HandshakeTest,
    testing::Values(
        StepCase{"MethodNoneGoesToTheCommand", "", "0500 05000001 7f000001 0050", {Outcome::Send, Outcome::Ready},
                 {kCommand}},
        StepCase{"MethodUserPasswordWithUser", "user", "0502 0100 05000001 7f000001 0050",
                 {Outcome::Send, Outcome::Send, Outcome::Ready}, {kLogin, kCommand}},
        StepCase{"MethodUserPasswordWithoutUser", "", "0502", {Outcome::Send, Outcome::NeedMore}, {kCommand}},
        StepCase{"NoAcceptableMethodEndsTheSetUp", "", "05ff", {Outcome::Refused}, {}},
        StepCase{"NoAcceptableMethodForAUser", "user", "05ff", {Outcome::Refused}, {}},
        StepCase{"MethodOfWrongVersion", "", "0400", {Outcome::Refused}, {}},
        StepCase{"AuthenticationRefused", "user", "0502 0101", {Outcome::Send, Outcome::Refused}, {kLogin}},
        StepCase{"CommandRefused", "", "0500 05050001 00000000 0000", {Outcome::Send, Outcome::Refused}, {kCommand}},
        StepCase{"CommandReplyGarbled", "", "0500 005a04d2 7f000001", {Outcome::Send, Outcome::Refused}, {kCommand}},
        StepCase{"CommandHalfArrived", "", "0500 050000", {Outcome::Send, Outcome::NeedMore}, {kCommand}}),
    [](const auto& info) { return info.param.name; });

// Cut into single bytes, the same set-up ends the same way; what follows the command's reply
// is left for the caller.
TEST(Handshake, SingleBytesAndTheDataAfterTheReply) {
  std::vector<std::uint8_t> bytes = testsupport::Hex("0502 0100 05000003 05 72656c6179 1f90 48454c4c4f");
  Socks5::Handshake handshake;
  handshake.Begin("user", "secret", kCommand);
  std::vector<std::string> sent;
  size_t at = 0;
  Outcome outcome = Outcome::NeedMore;
  for (; at < bytes.size() && outcome != Outcome::Ready; ++at) {
    size_t consumed = 0;
    std::string message;
    outcome = handshake.Feed(bytes.data() + at, 1, consumed, message);
    EXPECT_EQ(consumed, 1u);
    if (outcome == Outcome::Send) sent.push_back(message);
  }
  EXPECT_EQ(outcome, Outcome::Ready);
  EXPECT_EQ(sent, (std::vector<std::string>{kLogin, kCommand}));
  EXPECT_EQ(testsupport::ToHex(bytes.data() + at, bytes.size() - at), "48454c4c4f");
  EXPECT_EQ(handshake.CommandReply().addressType, Socks5::kAddressDomain);
  EXPECT_EQ(testsupport::ToHex(&handshake.CommandReply().port, 2), "1f90");
  EXPECT_FALSE(handshake.Running());
}

// Fed at once, the set-up hands on each message as it comes and stops where the caller's send
// does; consumed ends at the command's reply or at the reply the stopped message answered.
TEST(Handshake, FeedAllSendsUntilTheSendStops) {
  std::vector<std::uint8_t> bytes = testsupport::Hex("0502 0100 05000001 7f000001 0050 48454c4c4f");
  struct FeedCase {
    size_t sendsTaken;
    Outcome outcome;
    size_t consumed;
    std::vector<std::string> sent;
  };
  for (const FeedCase& c : {FeedCase{2, Outcome::Ready, 14, {kLogin, kCommand}},
                            FeedCase{1, Outcome::Send, 4, {kLogin, kCommand}},
                            FeedCase{0, Outcome::Send, 2, {kLogin}}}) {
    SCOPED_TRACE(c.sendsTaken);
    Socks5::Handshake handshake;
    handshake.Begin("user", "secret", kCommand);
    std::vector<std::string> sent;
    size_t consumed = 0;
    Outcome outcome = handshake.FeedAll(bytes.data(), bytes.size(), consumed, [&](const std::string& message) {
      sent.push_back(message);
      return sent.size() <= c.sendsTaken;
    });
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(consumed, c.consumed);
    EXPECT_EQ(sent, c.sent);
  }
}

}  // namespace
