// The catalogue's game list as the catalogue load reads it once deciphered: the input is the
// plain list, enciphered here with the run's key so that the load's own deciphering gives it back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "AesLibrary.h"
#include "Curl.h"
#include "fuzz_support.h"
#include "service_clients.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Curl& curl = fuzzsupport::ServiceClients();
  std::string encrypted;
  if (!CallAesLibrary("RasEncrypt", fuzzsupport::Text(data, size), encrypted)) return 0;
  curl.ParseGameList(encrypted);
  return 0;
}
