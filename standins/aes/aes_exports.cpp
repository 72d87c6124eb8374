// The library's two exports. Each call reads the key pair afresh, so a changed service.ini or
// PARVO_AES_KEY applies to the next call. The result text lives in a per-thread buffer: callers
// copy it before their next call on the same thread, and never free it.
#include <string>
#include <string_view>
#include <utility>

#include "aes_cbc.h"
#include "base64.h"
#include "cipher_key.h"

namespace {

thread_local std::string t_result;

bool ReadInput(const char* in, int length, std::string_view& text) {
  if (length < 0 || (in == nullptr && length > 0)) return false;
  text = std::string_view(in == nullptr ? "" : in, static_cast<std::size_t>(length));
  return true;
}

int Hand(std::string text, char** out) {
  if (out == nullptr) return -1;
  t_result = std::move(text);
  *out = &t_result[0];
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int RasEncrypt(const char* in, int length,
                                                                 char** out) {
  std::string_view plain;
  std::string cipher;
  aes::CipherKey key;
  if (!ReadInput(in, length, plain) || !aes::LoadCipherKey(key) ||
      !aes::EncryptCbc(key, std::string(plain), cipher)) {
    return -1;
  }
  return Hand(aes::Base64Encode(cipher), out);
}

extern "C" __attribute__((visibility("default"))) int RasDecrypt(const char* in, int length,
                                                                 char** out) {
  std::string_view text;
  std::string plain;
  aes::CipherKey key;
  if (!ReadInput(in, length, text) || !aes::Base64Decode(text, plain) ||
      !aes::LoadCipherKey(key) || !aes::DecryptCbcInPlace(key, plain)) {
    return -1;
  }
  // A zero byte inside could not be told from the end of the text the caller reads.
  if (plain.find('\0') != std::string::npos) return -1;
  return Hand(std::move(plain), out);
}
