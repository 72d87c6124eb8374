// A text frame of the session socket, as the session client's message handler reads it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "AccServerMessage.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text;
  int event = ReadAccServerMessage(fuzzsupport::Text(data, size), text);
  if (event != -1 && event != 4 && event != 5) std::abort();
  return 0;
}
