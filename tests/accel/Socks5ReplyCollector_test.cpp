/*
 * Feeds SOCKS5 replies of three kinds (method choice, authentication status, command reply) to
 * ReplyCollector and checks the result, the bytes taken and the reply's code. A collector keeps a
 * partial reply between Collect calls: NeedMore until the reply is whole, Bad on a wrong version
 * or an unknown address type, Good once complete, with consumed covering only that reply. The next
 * call after Good starts a fresh reply, which may be of another kind. Each case runs twice, given
 * whole and given one byte per call, and must end the same way.
 */
#include "Socks5ReplyCollector.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using Socks5::ParseResult;
using Socks5::ReplyKind;

struct ReplyCase {
  const char* name;
  ReplyKind kind;
  const char* bytes;  // hex
  ParseResult result;
  size_t consumed;    // by a Good reply: its length; what follows is not taken
  // The reply's status byte: the chosen method, the authentication status or the command's reply
  // code.
  int code;
};

class ReplyCollectorTest : public testing::TestWithParam<ReplyCase> {};

// The same outcome whether the bytes come in one piece or one byte per read.
TEST_P(ReplyCollectorTest, WholeOrByteByByte) {
  const ReplyCase& c = GetParam();
  std::vector<std::uint8_t> bytes = testsupport::Hex(c.bytes);

  // Given every byte at once, a Good reply must stop at its own end and leave any trailing data
  // untaken.
  Socks5::ReplyCollector whole;
  size_t consumed = 0;
  EXPECT_EQ(whole.Collect(c.kind, bytes.data(), bytes.size(), consumed), c.result);
  if (c.result == ParseResult::Good) {
    EXPECT_EQ(consumed, c.consumed);
    EXPECT_EQ(whole.Get().code, c.code);
  }

  Socks5::ReplyCollector pieces;
  ParseResult result = ParseResult::NeedMore;
  size_t total = 0;
  // The loop stops at the first result other than NeedMore, so bytes after a whole reply are never
  // fed; for ConnectIPv4WithFirstData the tenth byte ends the reply and the total stays 10 of 15.
  for (size_t i = 0; i < bytes.size() && result == ParseResult::NeedMore; ++i) {
    result = pieces.Collect(c.kind, bytes.data() + i, 1, consumed);
    total += consumed;
  }
  EXPECT_EQ(result, c.result);
  if (c.result == ParseResult::Good) {
    EXPECT_EQ(total, c.consumed);
    EXPECT_EQ(pieces.Get().code, c.code);
  }
}

// A domain reply is measured by its length byte: 4 head bytes + 1 length + 5 name bytes + 2 port =
// 12, leaving the trailing byte.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyCollectorTest,
    testing::Values(
        ReplyCase{"MethodNone", ReplyKind::Method, "05 00", ParseResult::Good, 2, 0},
        ReplyCase{"MethodUserPasswordThenMore", ReplyKind::Method, "05 02 01 00", ParseResult::Good, 2, 2},
        ReplyCase{"MethodNoneAcceptable", ReplyKind::Method, "05 ff", ParseResult::Good, 2, 0xff},
        ReplyCase{"MethodOfSocks4", ReplyKind::Method, "04 00", ParseResult::Bad, 0, 0},
        ReplyCase{"AuthenticationAccepted", ReplyKind::Authentication, "01 00", ParseResult::Good, 2, 0},
        ReplyCase{"AuthenticationRefused", ReplyKind::Authentication, "01 01", ParseResult::Good, 2, 1},
        ReplyCase{"AuthenticationOfWrongVersion", ReplyKind::Authentication, "05 00", ParseResult::Bad, 0, 0},
        ReplyCase{"ConnectIPv4", ReplyKind::Command, "05 00 00 01 7f000001 04d2", ParseResult::Good, 10, 0},
        ReplyCase{"ConnectIPv4WithFirstData", ReplyKind::Command, "05 00 00 01 7f000001 04d2 48454c4c4f",
                  ParseResult::Good, 10, 0},
        ReplyCase{"ConnectIPv6", ReplyKind::Command, "05 00 00 04 00000000000000000000000000000001 04d2",
                  ParseResult::Good, 22, 0},
        ReplyCase{"ConnectDomainMeasuredByItsLength", ReplyKind::Command, "05 00 00 03 05 72656c6179 04d2 48",
                  ParseResult::Good, 12, 0},
        ReplyCase{"ConnectRefused", ReplyKind::Command, "05 05 00 01 00000000 0000", ParseResult::Good, 10, 5},
        ReplyCase{"UnknownAddressType", ReplyKind::Command, "05 00 00 02 7f000001 04d2", ParseResult::Bad, 0, 0},
        ReplyCase{"CommandOfWrongVersion", ReplyKind::Command, "00 5a 04d2 7f000001", ParseResult::Bad, 0, 0},
        ReplyCase{"ShortCommandReply", ReplyKind::Command, "05 00 00 01 7f00", ParseResult::NeedMore, 0, 0}),
    [](const auto& info) { return info.param.name; });

TEST(ReplyCollector, DecodesTheBoundAddressAndPort) {
  std::vector<std::uint8_t> bytes = testsupport::Hex("05 00 00 01 c6120001 1f90");
  Socks5::ReplyCollector collector;
  size_t consumed = 0;
  ASSERT_EQ(collector.Collect(ReplyKind::Command, bytes.data(), bytes.size(), consumed), ParseResult::Good);
  const Socks5::Reply& reply = collector.Get();
  // Address type 1 is IPv4, so four address bytes are kept as they came.
  EXPECT_EQ(reply.addressType, 1);
  EXPECT_EQ(testsupport::ToHex(reply.address, reply.addressLength), "c6120001");
  // The port is kept in network byte order, so its two bytes read back exactly as sent.
  EXPECT_EQ(testsupport::ToHex(&reply.port, 2), "1f90");
}

// After a whole reply the next call begins a new one.
TEST(ReplyCollector, StartsAfreshAfterAWholeReply) {
  std::vector<std::uint8_t> bytes = testsupport::Hex("05 00 05 00 00 01 7f000001 0050");
  Socks5::ReplyCollector collector;
  size_t consumed = 0;
  // A method reply and a command reply arrive back to back; the first call must take only its 2
  // bytes though more are offered.
  ASSERT_EQ(collector.Collect(ReplyKind::Method, bytes.data(), bytes.size(), consumed), ParseResult::Good);
  ASSERT_EQ(consumed, 2u);
  size_t more = 0;
  // Switching the kind in the next call works because the finished reply left no state behind.
  EXPECT_EQ(collector.Collect(ReplyKind::Command, bytes.data() + consumed, bytes.size() - consumed, more),
            ParseResult::Good);
  EXPECT_EQ(more, 10u);
}

}  // namespace
