#include "aes_cbc.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace aes {
namespace {

struct ContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

bool RunCipher(const CipherKey& key, bool encrypt, const std::string& in, std::string& out) {
  if (in.size() > static_cast<std::size_t>(INT_MAX) - 32) return false;
  std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter> context(EVP_CIPHER_CTX_new());
  if (!context ||
      EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key.key.data(), key.iv.data(),
                        encrypt ? 1 : 0) != 1) {
    return false;
  }
  std::string result(in.size() + 16, '\0');
  auto* target = reinterpret_cast<unsigned char*>(&result[0]);
  int written = 0, last = 0;
  if (EVP_CipherUpdate(context.get(), target, &written,
                       reinterpret_cast<const unsigned char*>(in.data()),
                       static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(context.get(), target + written, &last) != 1) {
    return false;
  }
  result.resize(static_cast<std::size_t>(written + last));
  out.swap(result);
  return true;
}

}  // namespace

bool EncryptCbc(const CipherKey& key, const std::string& plain, std::string& cipher) {
  return RunCipher(key, true, plain, cipher);
}

bool DecryptCbc(const CipherKey& key, const std::string& cipher, std::string& plain) {
  if (cipher.empty() || cipher.size() % 16 != 0) return false;
  return RunCipher(key, false, cipher, plain);
}

}  // namespace aes
