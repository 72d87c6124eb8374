// The client (nfapi) and the driver stand-in (kestrixd) each define the device protocol on
// their own, so that the stand-in never leans on the client's code. This holds the two
// definitions against each other: every record code, record layout, payload offset and I/O
// control.
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver_record.h"
#include "driver_records.h"
#include "nfapi/records.h"
#include "win32/device_frames.h"

namespace {

// One value as each side names it.
struct Agreement {
  // The label streamed with a failed comparison, so the report names the value that differs.
  const char* name;
  // The client's value. Signed 64 bits holds the record codes as well as the sizes and offsets
  // that sizeof and offsetof yield, so one list can mix them.
  std::int64_t client;
  std::int64_t driver;
};

// Checks each pair with a non-fatal EXPECT_EQ, so one run reports every mismatch in the list
// rather than stopping at the first.
void ExpectAgreement(const std::vector<Agreement>& agreements) {
  // The name goes into the failure message only, and rows that agree print nothing.
  for (const Agreement& a : agreements) EXPECT_EQ(a.client, a.driver) << a.name;
}

// Each record code one side can put in a record header must mean the same to the other. A code
// missing from either namespace stops the build rather than failing the test.
TEST(ProtocolVocabulary, RecordCodesAgree) {
  // The quoted names are only labels for the report; the comparison is between the two constants
  // on each row.
  ExpectAgreement({
      {"tcp connected", nfapi::kTcpConnected, kestrixd::kTcpConnected},
      {"tcp closed", nfapi::kTcpClosed, kestrixd::kTcpClosed},
      {"tcp receive", nfapi::kTcpReceive, kestrixd::kTcpReceive},
      {"tcp send", nfapi::kTcpSend, kestrixd::kTcpSend},
      {"tcp can receive", nfapi::kTcpCanReceive, kestrixd::kTcpCanReceive},
      {"tcp can send", nfapi::kTcpCanSend, kestrixd::kTcpCanSend},
      {"tcp suspend", nfapi::kTcpSuspend, kestrixd::kTcpSuspend},
      {"tcp resume", nfapi::kTcpResume, kestrixd::kTcpResume},
      {"udp created", nfapi::kUdpCreated, kestrixd::kUdpCreated},
      {"udp closed", nfapi::kUdpClosed, kestrixd::kUdpClosed},
      {"udp receive", nfapi::kUdpReceive, kestrixd::kUdpReceive},
      {"udp send", nfapi::kUdpSend, kestrixd::kUdpSend},
      {"udp can receive", nfapi::kUdpCanReceive, kestrixd::kUdpCanReceive},
      {"udp can send", nfapi::kUdpCanSend, kestrixd::kUdpCanSend},
      {"udp suspend", nfapi::kUdpSuspend, kestrixd::kUdpSuspend},
      {"udp resume", nfapi::kUdpResume, kestrixd::kUdpResume},
      {"add rule at the head", nfapi::kAddRuleHead, kestrixd::kAddRuleHead},
      {"add rule at the tail", nfapi::kAddRuleTail, kestrixd::kAddRuleTail},
      {"delete rules", nfapi::kDeleteRules, kestrixd::kDeleteRules},
      {"tcp connect request", nfapi::kTcpConnectRequest, kestrixd::kTcpConnectRequest},
      {"udp connect request", nfapi::kUdpConnectRequest, kestrixd::kUdpConnectRequest},
      {"udp disable filtering", nfapi::kUdpDisableFiltering, kestrixd::kUdpDisableFiltering},
      {"tcp set option", nfapi::kTcpSetOption, kestrixd::kTcpSetOption},
      {"is proxy process", nfapi::kIsProxyProcess, kestrixd::kIsProxyProcess},
      {"tcp re-inject", nfapi::kTcpReinject, kestrixd::kTcpReinject},
      {"tcp deferred close", nfapi::kTcpDeferredClose, kestrixd::kTcpDeferredClose},
      {"ip receive", nfapi::kIpReceive, kestrixd::kIpReceive},
      {"ip send", nfapi::kIpSend, kestrixd::kIpSend},
      {"tcp reserved", nfapi::kTcpReserved, kestrixd::kTcpReserved},
  });
}

TEST(ProtocolVocabulary, IoControlsAgree) {
  // Only the pairs listed are compared, so a control added on one side goes unchecked until it
  // gets a row here.
  ExpectAgreement({
      {"map buffers", nfapi::kIoctlMapBuffers, kestrixd::kIoctlMapBuffers},
      {"tcp local address", nfapi::kIoctlTcpLocalAddress, kestrixd::kIoctlTcpLocalAddress},
      {"process path", nfapi::kIoctlProcessPath, kestrixd::kIoctlProcessPath},
      {"driver type", nfapi::kIoctlDriverType, kestrixd::kIoctlDriverType},
      {"tcp abort", nfapi::kIoctlTcpAbort, kestrixd::kIoctlTcpAbort},
      {"question", nfapi::kIoctlQuestion, kestrixd::kIoctlQuestion},
      {"one word", nfapi::kIoctlOneWord, kestrixd::kIoctlOneWord},
      {"three words", nfapi::kIoctlThreeWords, kestrixd::kIoctlThreeWords},
      {"three more words", nfapi::kIoctlThreeMoreWords, kestrixd::kIoctlThreeMoreWords},
      {"word and block", nfapi::kIoctlWordAndBlock, kestrixd::kIoctlWordAndBlock},
      {"driver info", nfapi::kIoctlDriverInfo, kestrixd::kIoctlDriverInfo},
      {"rules begin", nfapi::kIoctlRulesBegin, kestrixd::kIoctlRulesBegin},
      {"rules add", nfapi::kIoctlRulesAdd, kestrixd::kIoctlRulesAdd},
      {"rules commit", nfapi::kIoctlRulesCommit, kestrixd::kIoctlRulesCommit},
      {"binding rule at the head", nfapi::kIoctlBindingRuleHead, kestrixd::kIoctlBindingRuleHead},
      {"binding rule at the tail", nfapi::kIoctlBindingRuleTail, kestrixd::kIoctlBindingRuleTail},
      {"binding rules delete", nfapi::kIoctlBindingRulesDelete, kestrixd::kIoctlBindingRulesDelete},
      {"extended rule at the head", nfapi::kIoctlRuleExHead, kestrixd::kIoctlRuleExHead},
      {"extended rule at the tail", nfapi::kIoctlRuleExTail, kestrixd::kIoctlRuleExTail},
      {"extended rules add", nfapi::kIoctlRulesExAdd, kestrixd::kIoctlRulesExAdd},
  });
  // The device channel recognises the mapping request by its own name for it.
  EXPECT_EQ(nfapi::kIoctlMapBuffers, win32::device::kMapBuffers);
}

// Sizes pin down each layout as a whole. Two structs whose fields line up can still differ in
// trailing padding, which only sizeof shows.
TEST(ProtocolVocabulary, SizesAgree) {
  ExpectAgreement({
      {"record header", nfapi::kDriverRecordHeaderSize, kestrixd::kHeaderSize},
      {"record header type", sizeof(nfapi::DriverRecord), sizeof(kestrixd::RecordHeader)},
      {"socket address", nfapi::kSocketAddressSize, kestrixd::kAddressSize},
      {"TcpConnInfo", sizeof(nfapi::TcpConnInfo), sizeof(kestrixd::TcpConnInfo)},
      {"UdpConnInfo", sizeof(nfapi::UdpConnInfo), sizeof(kestrixd::UdpConnInfo)},
      {"UdpConnRequest", sizeof(nfapi::UdpConnRequest), sizeof(kestrixd::UdpConnRequest)},
      {"FilterRule", sizeof(nfapi::FilterRule), sizeof(kestrixd::FilterRule)},
      {"FilterRule, by constant", sizeof(nfapi::FilterRule), kestrixd::kRuleSize},
      {"FilterRuleEx", sizeof(nfapi::FilterRuleEx), kestrixd::kRuleExSize},
      {"FilterRuleEx name", offsetof(nfapi::FilterRuleEx, processName), kestrixd::kRuleExNameOffset},
      {"BindingRule", sizeof(nfapi::BindingRule), kestrixd::kBindingRuleSize},
      {"IpPacketInfo", sizeof(nfapi::IpPacketInfo), kestrixd::kIpPacketInfoSize},
      {"IP packet info, by constant", nfapi::kIpPacketInfoSize, kestrixd::kIpPacketInfoSize},
      {"close block", nfapi::kCloseBlockSize, kestrixd::kCloseBlockSize},
      {"largest data", nfapi::kMaxDataPayload, kestrixd::kMaxData},
      {"I/O control block", nfapi::kIoctlBlockSize, kestrixd::kIoctlBlockSize},
      {"mapping answer", sizeof(nfapi::SharedBuffers), kestrixd::kMapBuffersAnswerSize},
      {"local address question", nfapi::kDriverRecordHeaderSize + nfapi::kSocketAddressSize,
       kestrixd::kLocalAddressQuestionSize},
      {"tcp option padding", nfapi::kTcpOptionPadding, kestrixd::kTcpOptionPadding},
  });
}

// Offsets catch fields that are reordered or retyped while the struct size stays the same, which
// SizesAgree alone would miss.
TEST(ProtocolVocabulary, OffsetsAgree) {
  ExpectAgreement({
      {"header code", offsetof(nfapi::DriverRecord, code), offsetof(kestrixd::RecordHeader, code)},
      {"header endpoint id", offsetof(nfapi::DriverRecord, endpointId), offsetof(kestrixd::RecordHeader, endpointId)},
      {"header length", offsetof(nfapi::DriverRecord, length), offsetof(kestrixd::RecordHeader, length)},
      {"tcp flags", offsetof(nfapi::TcpConnInfo, filteringFlags), offsetof(kestrixd::TcpConnInfo, filteringFlags)},
      {"tcp process", offsetof(nfapi::TcpConnInfo, processId), offsetof(kestrixd::TcpConnInfo, processId)},
      {"tcp direction", offsetof(nfapi::TcpConnInfo, direction), offsetof(kestrixd::TcpConnInfo, direction)},
      {"tcp family", offsetof(nfapi::TcpConnInfo, addressFamily), offsetof(kestrixd::TcpConnInfo, addressFamily)},
      {"tcp local", offsetof(nfapi::TcpConnInfo, localAddress), offsetof(kestrixd::TcpConnInfo, localAddress)},
      {"tcp remote", offsetof(nfapi::TcpConnInfo, remoteAddress), offsetof(kestrixd::TcpConnInfo, remoteAddress)},
      {"udp process", offsetof(nfapi::UdpConnInfo, processId), offsetof(kestrixd::UdpConnInfo, processId)},
      {"udp family", offsetof(nfapi::UdpConnInfo, addressFamily), offsetof(kestrixd::UdpConnInfo, addressFamily)},
      {"udp local", offsetof(nfapi::UdpConnInfo, localAddress), offsetof(kestrixd::UdpConnInfo, localAddress)},
      {"udp request flags", offsetof(nfapi::UdpConnRequest, filteringFlags),
       offsetof(kestrixd::UdpConnRequest, filteringFlags)},
      {"udp request process", offsetof(nfapi::UdpConnRequest, processId), offsetof(kestrixd::UdpConnRequest, processId)},
      {"udp request family", offsetof(nfapi::UdpConnRequest, addressFamily),
       offsetof(kestrixd::UdpConnRequest, addressFamily)},
      {"udp request local", offsetof(nfapi::UdpConnRequest, localAddress),
       offsetof(kestrixd::UdpConnRequest, localAddress)},
      {"udp request remote", offsetof(nfapi::UdpConnRequest, remoteAddress),
       offsetof(kestrixd::UdpConnRequest, remoteAddress)},
      {"rule protocol", offsetof(nfapi::FilterRule, protocol), offsetof(kestrixd::FilterRule, protocol)},
      {"rule process", offsetof(nfapi::FilterRule, processId), offsetof(kestrixd::FilterRule, processId)},
      {"rule direction", offsetof(nfapi::FilterRule, direction), offsetof(kestrixd::FilterRule, direction)},
      {"rule local port", offsetof(nfapi::FilterRule, localPort), offsetof(kestrixd::FilterRule, localPort)},
      {"rule remote port", offsetof(nfapi::FilterRule, remotePort), offsetof(kestrixd::FilterRule, remotePort)},
      {"rule family", offsetof(nfapi::FilterRule, addressFamily), offsetof(kestrixd::FilterRule, addressFamily)},
      {"rule local ip", offsetof(nfapi::FilterRule, localIpAddress), offsetof(kestrixd::FilterRule, localIpAddress)},
      {"rule local mask", offsetof(nfapi::FilterRule, localIpAddressMask),
       offsetof(kestrixd::FilterRule, localIpAddressMask)},
      {"rule remote ip", offsetof(nfapi::FilterRule, remoteIpAddress), offsetof(kestrixd::FilterRule, remoteIpAddress)},
      {"rule remote mask", offsetof(nfapi::FilterRule, remoteIpAddressMask),
       offsetof(kestrixd::FilterRule, remoteIpAddressMask)},
      {"rule flags", offsetof(nfapi::FilterRule, filteringFlags), offsetof(kestrixd::FilterRule, filteringFlags)},
      {"datagram options flags", nfapi::kDatagramOptionsOffset, kestrixd::kDatagramOptionsFlagsOffset},
      {"datagram options length", nfapi::kDatagramOptionsLengthOffset, kestrixd::kDatagramOptionsLengthOffset},
      {"datagram option bytes", nfapi::kDatagramDataOffset, kestrixd::kDatagramHeaderSize},
      {"datagram options head", nfapi::kDatagramOptionsOffset + nfapi::kUdpOptionsHeadSize,
       kestrixd::kDatagramHeaderSize},
      {"tcp option value", nfapi::kTcpOptionValueOffset, kestrixd::kTcpOptionValueOffset},
      {"tcp option length", nfapi::kTcpOptionLengthOffset, kestrixd::kTcpOptionLengthOffset},
      {"tcp option bytes", nfapi::kTcpOptionBytesOffset, kestrixd::kTcpOptionBytesOffset},
  });
}

// These are values carried inside records rather than the shape of the records: the TCP option
// constants by position, the address family codes and two filtering flags.
TEST(ProtocolVocabulary, ConstantsAgree) {
  // Fatal on purpose: with unequal counts, the loop below would index past the end of the shorter
  // array.
  ASSERT_EQ(std::size(nfapi::kTcpOptionConstants), std::size(kestrixd::kTcpOptionConstants));
  // Compared index by index, so the same values in a different order still fail.
  for (std::size_t i = 0; i < std::size(nfapi::kTcpOptionConstants); ++i)
    EXPECT_EQ(nfapi::kTcpOptionConstants[i], kestrixd::kTcpOptionConstants[i]) << "tcp option constant " << i;
  // The address family codes that fill the family fields whose offsets OffsetsAgree checks.
  EXPECT_EQ(nfapi::kFamilyIpv4, kestrixd::kFamilyIpv4);
  EXPECT_EQ(nfapi::kFamilyIpv6, kestrixd::kFamilyIpv6);
  // The two sides name these flags differently, so only the values are held equal.
  EXPECT_EQ(nfapi::kFilter, kestrixd::kFlagFilter);
  EXPECT_EQ(nfapi::kConnectRequest, kestrixd::kFlagConnectRequest);
}

}  // namespace
