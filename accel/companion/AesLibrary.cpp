#include "AesLibrary.h"

#include <climits>

#include <windows.h>

namespace {

using AesFunction = int (*)(const char* in, int length, char** out);

// Loaded once and kept for the life of the process: the texts it hands out stay its own.
HMODULE AesModule() {
  static const HMODULE library = LoadLibraryW(u"aes.dll");
  return library;
}

}  // namespace

bool CallAesLibrary(const char* name, const std::string& in, std::string& out) {
  HMODULE library = AesModule();
  auto function = library ? reinterpret_cast<AesFunction>(GetProcAddress(library, name)) : nullptr;
  if (!function || in.size() > static_cast<size_t>(INT_MAX)) return false;
  char* text = nullptr;
  function(in.data(), static_cast<int>(in.size()), &text);
  if (!text) return false;
  out = text;
  return true;
}
