// The header of a datagram a SOCKS5 client sends the companion's relay.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "socks_address.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vozoviri::SocksAddress destination;
  std::size_t headerLength = 0;
  if (vozoviri::ParseUdpRequestHeader(data, size, destination, headerLength) && headerLength > size) std::abort();
  return 0;
}
