// A text frame of the companion's traffic socket, as the traffic client's message handler reads it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "TrafficMessage.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TrafficTexts texts;
  if (ReadTrafficMessage(fuzzsupport::Text(data, size), texts) &&
      (texts.up.rfind("up: ", 0) != 0 || texts.down.rfind("dow: ", 0) != 0 || texts.ms.size() < 3))
    std::abort();
  return 0;
}
