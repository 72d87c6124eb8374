// The SOCKS5 server's replies as both local proxies read them: the set-up stepper is fed the
// stream (method choice, login status, the CONNECT or UDP ASSOCIATE reply) cut into receives of
// the size the first bytes choose.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Socks5Handshake.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::string user = data[0] & 1 ? "user" : "";
  std::size_t receiveSize = data[1] == 0 ? size : data[1];
  data += 2;
  size -= 2;

  Socks5::Handshake handshake;
  handshake.Begin(user, "password", "command");
  bool done = false;
  for (std::size_t start = 0; start < size && !done; start += receiveSize) {
    std::size_t length = std::min(receiveSize, size - start);
    std::size_t offset = 0;
    while (!done) {
      std::size_t consumed = 0;
      std::string message;
      Socks5::Handshake::Outcome outcome = handshake.Feed(data + start + offset, length - offset, consumed, message);
      if (consumed > length - offset) std::abort();
      offset += consumed;
      if (outcome == Socks5::Handshake::Outcome::NeedMore) {
        if (offset != length) std::abort();  // NeedMore takes all that came
        break;
      }
      if (outcome == Socks5::Handshake::Outcome::Send && message.empty()) std::abort();
      if (outcome == Socks5::Handshake::Outcome::Refused || outcome == Socks5::Handshake::Outcome::Ready) done = true;
      if (done == handshake.Running()) std::abort();
    }
  }
  return 0;
}
