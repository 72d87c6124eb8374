// AES-128-CBC with PKCS#7 padding, through OpenSSL.
#pragma once

#include <string>

#include "cipher_key.h"

namespace aes {

bool EncryptCbc(const CipherKey& key, const std::string& plain, std::string& cipher);
// False when the text is not whole blocks or its padding does not check out (a wrong key, most
// of the time).
bool DecryptCbc(const CipherKey& key, const std::string& cipher, std::string& plain);

}  // namespace aes
