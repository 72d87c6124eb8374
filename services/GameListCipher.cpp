#include "GameListCipher.h"

#include "AesLibrary.h"

bool DecryptGameList(const std::string& encrypted, std::string& text) {
  return CallAesLibrary("RasDecrypt", encrypted, text);
}
