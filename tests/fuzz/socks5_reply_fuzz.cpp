// The SOCKS5 server's replies as both local proxies read them: the collector is advanced through
// the set-up steps in order (method choice, login status, the CONNECT or UDP ASSOCIATE reply),
// over a stream cut into receives of the size the first bytes choose.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Socks5ReplyCollector.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  bool haveUser = data[0] & 1;
  std::size_t receiveSize = data[1] == 0 ? size : data[1];
  data += 2;
  size -= 2;

  Socks5::ReplyCollector collector;
  int step = Socks5::kGreetingSent;
  bool done = false;
  for (std::size_t start = 0; start < size && !done; start += receiveSize) {
    std::size_t length = std::min(receiveSize, size - start);
    std::size_t offset = 0;
    while (!done) {
      std::size_t consumed = 0;
      Socks5::NextStep next = collector.Advance(step, haveUser, data + start + offset, length - offset, consumed);
      if (consumed > length - offset) std::abort();
      offset += consumed;
      if (next == Socks5::NextStep::NeedMore) {
        if (offset != length) std::abort();  // NeedMore takes all that came
        break;
      }
      if (next == Socks5::NextStep::Refused || next == Socks5::NextStep::Ready) done = true;
      if (next == Socks5::NextStep::SendAuthentication) step = Socks5::kAuthenticationSent;
      if (next == Socks5::NextStep::SendCommand) step = Socks5::kCommandSent;
    }
  }
  return 0;
}
