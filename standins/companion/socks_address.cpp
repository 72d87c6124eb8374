/*
 * Reads and writes the SOCKS5 address field. ParseSocksAddress decodes one from a buffer and tells
 * the caller how many bytes it needs, so the caller can read more and retry. ParseUdpRequestHeader
 * applies it after the three-byte UDP prefix. EncodeSocksAddress builds the field for an IP
 * address, and DisplayAddress formats a parsed one.
 */
#include "socks_address.h"

namespace vozoviri {

ParseStatus ParseSocksAddress(const std::uint8_t* data, std::size_t size, SocksAddress& out,
                              std::size_t& consumed) {
  // Two bytes are the fewest that reveal the field's length, because a domain keeps its length in
  // the second byte.
  consumed = 2;
  if (size < 2) return ParseStatus::NeedMore;
  std::size_t hostLength = 0, hostStart = 1;
  switch (data[0]) {
    case kAtypIPv4: hostLength = 4; break;
    case kAtypIPv6: hostLength = 16; break;
    // For a domain, for example 3, 2, 'a', 'b', 0, 80, consumed is 2 + 2 + 2 = 6.
    case kAtypDomain: hostLength = data[1], hostStart = 2; break;
    default: return ParseStatus::BadType;
  }
  consumed = hostStart + hostLength + 2;
  if (size < consumed) return ParseStatus::NeedMore;
  const std::uint8_t* host = data + hostStart;
  out.type = data[0];
  if (data[0] == kAtypIPv4) {
    boost::asio::ip::address_v4::bytes_type bytes;
    std::copy(host, host + 4, bytes.begin());
    out.host = boost::asio::ip::address_v4(bytes).to_string();
  } else if (data[0] == kAtypIPv6) {
    boost::asio::ip::address_v6::bytes_type bytes;
    std::copy(host, host + 16, bytes.begin());
    out.host = boost::asio::ip::address_v6(bytes).to_string();
  } else {
    out.host.assign(reinterpret_cast<const char*>(host), hostLength);
  }
  // The port follows the host, high byte first; in that example 0x00, 0x50 gives 80.
  out.port = static_cast<std::uint16_t>(host[hostLength] << 8 | host[hostLength + 1]);
  return ParseStatus::Done;
}

bool ParseUdpRequestHeader(const std::uint8_t* data, std::size_t size, SocksAddress& destination,
                           std::size_t& headerLength) {
  std::size_t fieldLength = 0;
  // A nonzero FRAG, an unknown type or an incomplete field all give false.
  if (size < 3 || data[2] != 0 || ParseSocksAddress(data + 3, size - 3, destination, fieldLength) != ParseStatus::Done)
    return false;
  headerLength = 3 + fieldLength;
  return true;
}

std::string EncodeSocksAddress(const boost::asio::ip::address& address, std::uint16_t port) {
  std::string field;
  if (address.is_v4()) {
    auto bytes = address.to_v4().to_bytes();
    field += static_cast<char>(kAtypIPv4);
    field.append(bytes.begin(), bytes.end());
  } else {
    auto bytes = address.to_v6().to_bytes();
    field += static_cast<char>(kAtypIPv6);
    field.append(bytes.begin(), bytes.end());
  }
  field += static_cast<char>(port >> 8);
  field += static_cast<char>(port & 0xFF);
  return field;
}

std::string DisplayAddress(const SocksAddress& address) {
  std::string host = address.type == kAtypIPv6 ? "[" + address.host + "]" : address.host;
  return host + ":" + std::to_string(address.port);
}

}  // namespace vozoviri
