/*
 * Hands the encrypted game list to CallAesLibrary under the entry name "RasDecrypt".
 */
#include "GameListCipher.h"

#include "accel/companion/AesLibrary.h"

bool DecryptGameList(const std::string& encrypted, std::string& text) {
  return CallAesLibrary("RasDecrypt", encrypted, text);
}
