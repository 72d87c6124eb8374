// The address field of RFC 1928 (ATYP, ADDR, PORT), shared by the TCP request and the UDP header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/asio/ip/address.hpp>

namespace vozoviri {

enum : std::uint8_t { kAtypIPv4 = 1, kAtypDomain = 3, kAtypIPv6 = 4 };

struct SocksAddress {
  std::uint8_t type = 0;
  std::string host;  // an address literal, or the domain name as sent
  std::uint16_t port = 0;
};

enum class ParseStatus { Done, NeedMore, BadType };

// Parses the field at data[0..size); on Done, `consumed` is its length. NeedMore also gives in
// `consumed` the length it knows it needs so far.
ParseStatus ParseSocksAddress(const std::uint8_t* data, std::size_t size, SocksAddress& out,
                              std::size_t& consumed);

// The header of a client's datagram to the relay: RSV RSV FRAG, then the address field. True,
// with the destination and the header's length, for an unfragmented datagram whose field is
// whole; fragments are not reassembled.
bool ParseUdpRequestHeader(const std::uint8_t* data, std::size_t size, SocksAddress& destination,
                           std::size_t& headerLength);

// The field for an address and port, as replies and UDP headers carry it.
std::string EncodeSocksAddress(const boost::asio::ip::address& address, std::uint16_t port);

// "1.2.3.4:80", "[::1]:80" or "name:80", as the request log writes destinations.
std::string DisplayAddress(const SocksAddress& address);

}  // namespace vozoviri
