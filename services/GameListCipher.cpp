#include "GameListCipher.h"

#include <climits>

#include <windows.h>

namespace {

using RasDecryptFunction = int (*)(const char* in, int length, char** out);

// Loaded once and kept: the text it hands out stays owned by the library.
RasDecryptFunction RasDecrypt() {
  static const RasDecryptFunction function = [] {
    HMODULE library = LoadLibraryW(u"aes.dll");
    return library ? reinterpret_cast<RasDecryptFunction>(GetProcAddress(library, "RasDecrypt")) : nullptr;
  }();
  return function;
}

}  // namespace

bool DecryptGameList(const std::string& encrypted, std::string& text) {
  RasDecryptFunction decrypt = RasDecrypt();
  if (!decrypt || encrypted.size() > static_cast<size_t>(INT_MAX)) return false;
  char* out = nullptr;
  decrypt(encrypted.data(), static_cast<int>(encrypted.size()), &out);
  if (!out) return false;
  text = out;
  return true;
}
