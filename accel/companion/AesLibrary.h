// The service's encryption library aes.dll beside the executable: RasEncrypt for the server in the
// companion's configuration, RasDecrypt for the catalogue's game list.
#pragma once

#include <string>

// Calls the library's entry `name` ("RasEncrypt" or "RasDecrypt") on `in`; false when the library
// or the entry is missing or it gives no text. The text it hands out is copied at once: the
// library owns it.
bool CallAesLibrary(const char* name, const std::string& in, std::string& out);
