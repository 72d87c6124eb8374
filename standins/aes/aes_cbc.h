// AES-128-CBC with PKCS#7 padding, through OpenSSL.
#pragma once

#include <string>

#include "cipher_key.h"

namespace aes {

bool EncryptCbc(const CipherKey& key, const std::string& plain, std::string& cipher);
// The cipher text deciphered where it lies, one buffer for both, as the catalogue's texts are
// megabytes. False when the text is not whole blocks or its padding does not check out (a wrong
// key, most of the time); the text is then undefined.
bool DecryptCbcInPlace(const CipherKey& key, std::string& text);

}  // namespace aes
