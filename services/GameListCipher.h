#pragma once

#include <string>

// The catalogue's game list deciphered by RasDecrypt of aes.dll beside the executable; false
// when the library or its entry is missing or it gives no text.
bool DecryptGameList(const std::string& encrypted, std::string& text);
