// The update check's reply, as the request's task reads the body it got.
#include <cstddef>
#include <cstdint>

#include "Curl.h"
#include "fuzz_support.h"
#include "service_clients.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::ServiceClients().ReadAppUpdateReply(fuzzsupport::Text(data, size));
  return 0;
}
