#include "aes_cbc.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace aes {
namespace {

struct ContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextDeleter>;

Context StartCipher(const CipherKey& key, bool encrypt) {
  Context context(EVP_CIPHER_CTX_new());
  if (context && EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key.key.data(), key.iv.data(),
                                   encrypt ? 1 : 0) != 1)
    context.reset();
  return context;
}

// in's bytes through the cipher into target, which may be in itself (OpenSSL works in place);
// the count written, or -1.
int RunCipher(EVP_CIPHER_CTX* context, const std::string& in, unsigned char* target) {
  int written = 0, last = 0;
  if (EVP_CipherUpdate(context, target, &written, reinterpret_cast<const unsigned char*>(in.data()),
                       static_cast<int>(in.size())) != 1 ||
      EVP_CipherFinal_ex(context, target + written, &last) != 1) {
    return -1;
  }
  return written + last;
}

}  // namespace

bool EncryptCbc(const CipherKey& key, const std::string& plain, std::string& cipher) {
  if (plain.size() > static_cast<std::size_t>(INT_MAX) - 32) return false;
  Context context = StartCipher(key, true);
  if (!context) return false;
  std::string result(plain.size() + 16, '\0');
  int size = RunCipher(context.get(), plain, reinterpret_cast<unsigned char*>(&result[0]));
  if (size < 0) return false;
  result.resize(static_cast<std::size_t>(size));
  cipher.swap(result);
  return true;
}

bool DecryptCbcInPlace(const CipherKey& key, std::string& text) {
  if (text.empty() || text.size() % 16 != 0 || text.size() > static_cast<std::size_t>(INT_MAX)) return false;
  Context context = StartCipher(key, false);
  if (!context) return false;
  // The plain text is never longer than the cipher text, and each block is read before it is
  // written over.
  int size = RunCipher(context.get(), text, reinterpret_cast<unsigned char*>(&text[0]));
  if (size < 0) return false;
  text.resize(static_cast<std::size_t>(size));
  return true;
}

}  // namespace aes
