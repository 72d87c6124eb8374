/*
 * Checks each record the client writes against what its code requires. The payload's length and
 * shape are checked first, then whether the header's endpoint id fits the kind of endpoint the
 * code names, using the caller's tcp and udp predicates to look up known endpoints. Each check
 * yields an empty string on success, or a sentence naming the first fault found. The endpoint
 * check runs only when the payload passed.
 */
#include "record_check.h"

#include <cstring>
#include <iterator>

#include "socket_address.h"

namespace kestrixd {
namespace {

// The kind of id a code carries in its header: a known TCP connection, a known UDP endpoint, none
// (so it must be 0), a process id, or any value.
enum class Endpoint { Tcp, Udp, None, ProcessId, Any };

// Reads four bytes at offset in host order with no alignment need. The caller must have checked
// that offset + 4 lies inside the payload.
std::uint32_t WordAt(const std::uint8_t* payload, std::size_t offset) {
  std::uint32_t word;
  std::memcpy(&word, payload + offset, 4);
  return word;
}

std::string CheckDatagram(const std::uint8_t* payload, std::uint32_t length) {
  // Length comes first, so that reading the family and the options word stays inside the payload.
  if (length < kDatagramHeaderSize) return "datagram shorter than its 36-byte header";
  std::uint16_t family = AddressFamily(payload);
  if (family != kFamilyIpv4 && family != kFamilyIpv6) return "datagram remote address of family " + std::to_string(family);
  std::uint32_t options = WordAt(payload, kDatagramOptionsLengthOffset);
  // Compares against length minus the header, which cannot underflow after the first check. Adding
  // options to the header size instead could wrap 32 bits.
  if (options > length - kDatagramHeaderSize) return "datagram options reach past the payload";
  if (length - kDatagramHeaderSize - options > kMaxData) return "datagram data longer than 131072 bytes";
  return std::string();
}

std::string CheckTcpOption(const std::uint8_t* payload, std::uint32_t length) {
  // The smallest valid payload: the fixed words and the padding with no option bytes at all.
  constexpr std::size_t kEmptyOption = kTcpOptionBytesOffset + kTcpOptionPadding;
  if (length < kEmptyOption) return "option payload shorter than 27 bytes";
  // The leading words must equal kTcpOptionConstants, one by one, in order.
  for (std::size_t i = 0; i < std::size(kTcpOptionConstants); ++i)
    if (WordAt(payload, i * 4) != kTcpOptionConstants[i]) return "option payload constants are not 1025, 0, 512, 768";
  // The length word is widened to 64 bits before the sum, so a huge value cannot wrap around to
  // equal length.
  if (WordAt(payload, kTcpOptionLengthOffset) + std::uint64_t{kEmptyOption} != length)
    return "option length disagrees with the payload";
  return std::string();
}

std::string CheckPayload(std::int32_t code, const std::uint8_t* payload, std::uint32_t length) {
  // Yields the fault text for any length other than size, giving both numbers.
  auto exactly = [length](std::uint32_t size) {
    return length == size ? std::string()
                          : "payload of " + std::to_string(length) + " bytes, expected " + std::to_string(size);
  };
  switch (code) {
    case kTcpReceive:
    case kTcpSend:
      return length <= kMaxData ? std::string() : "data longer than 131072 bytes";
    case kTcpSuspend:
    case kTcpResume:
    case kUdpSuspend:
    case kUdpResume:
    case kDeleteRules:
    case kUdpDisableFiltering:
    case kIsProxyProcess:
    case kTcpReinject:
      return exactly(0);
    case kUdpReceive:
    case kUdpSend:
      return CheckDatagram(payload, length);
    case kAddRuleHead:
    case kAddRuleTail:
      return exactly(kRuleSize);
    case kTcpConnectRequest:
      return exactly(kTcpConnInfoSize);
    case kUdpConnectRequest:
      return exactly(kUdpConnRequestSize);
    case kTcpSetOption:
      return CheckTcpOption(payload, length);
    case kIpReceive:
    case kIpSend:
      return length >= kIpPacketInfoSize ? std::string() : "IP packet shorter than its 22-byte info";
    default:
      // Codes not listed here fail already, so the endpoint check never judges an unknown code.
      return "code " + std::to_string(code) + " is not one the client sends";
  }
}

Endpoint EndpointOf(std::int32_t code) {
  switch (code) {
    case kTcpReceive:
    case kTcpSend:
    case kTcpSuspend:
    case kTcpResume:
    case kTcpConnectRequest:
    case kTcpSetOption:
    case kTcpReinject:
      return Endpoint::Tcp;
    case kUdpReceive:
    case kUdpSend:
    case kUdpSuspend:
    case kUdpResume:
    case kUdpDisableFiltering:
      return Endpoint::Udp;
    case kIsProxyProcess:
      return Endpoint::ProcessId;
    case kUdpConnectRequest:
      return Endpoint::Any;
    default:
      return Endpoint::None;
  }
}

std::string CheckEndpoint(std::int32_t code, std::uint64_t id, const KnownEndpoints& known) {
  switch (EndpointOf(code)) {
    case Endpoint::Tcp:
      return known.tcp(id) ? std::string() : "endpoint id " + std::to_string(id) + " is no known TCP connection";
    case Endpoint::Udp:
      return known.udp(id) ? std::string() : "endpoint id " + std::to_string(id) + " is no known UDP endpoint";
    case Endpoint::None:
      // Codes that name no endpoint, such as the rule additions, must carry id 0.
      return id == 0 ? std::string() : "endpoint id " + std::to_string(id) + " where 0 belongs";
    case Endpoint::ProcessId:
      // A process id must be nonzero and fit in 32 bits. For example, 4294967296 fails.
      return id != 0 && id <= 0xFFFFFFFFu ? std::string() : "endpoint id " + std::to_string(id) + " is no process id";
    // A UDP connect request may carry any id.
    case Endpoint::Any:
      return std::string();
  }
  return std::string();
}

}  // namespace

std::string CheckClientRecord(const RecordHeader& header, const std::uint8_t* payload, const KnownEndpoints& known) {
  std::string fault = CheckPayload(header.code, payload, header.length);
  if (fault.empty()) fault = CheckEndpoint(header.code, header.endpointId, known);
  return fault;
}

}  // namespace kestrixd
