// vozoviri.json as the companion reads it at its start, and its server entry deciphered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "companion_config.h"
#include "fuzz_support.h"
#include "server_cipher.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The key aes.dll beside this program deciphers with in this run.
  setenv("PARVO_AES_KEY", fuzzsupport::kCipherKey, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vozoviri::CompanionConfig config;
  std::string error, server;
  if (!vozoviri::LoadCompanionConfig(fuzzsupport::WriteScratchFile("vozoviri.json", data, size), config, error)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  vozoviri::DecipherServer(config.enciphered, server, error);
  return 0;
}
