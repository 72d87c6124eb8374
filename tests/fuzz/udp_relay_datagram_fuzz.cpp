// A datagram from the SOCKS5 server's UDP relay, as the UDP relay proxy reads its header before
// handing the payload to the game.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Socks5Messages.h"
#include "nfapi/records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  BYTE source[nfapi::kSocketAddressSize] = {};
  int sourceLength = -1;
  std::size_t header = Socks5::ReadUdpReplyHeader(data, size, source, sourceLength);
  if (header > size || (header == 0) != (sourceLength == 0) || sourceLength > static_cast<int>(sizeof source))
    std::abort();
  return 0;
}
