// The enciphered game list as the catalogue's reply carries it, through the deciphering.
#include <cstddef>
#include <cstdint>
#include <string>

#include "GameListCipher.h"
#include "fuzz_support.h"
#include "service_clients.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzsupport::ServiceClients();
  std::string text;
  DecryptGameList(fuzzsupport::Text(data, size), text);
  return 0;
}
