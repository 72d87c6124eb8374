/*
 * Deciphers the config's server entry by loading aes.dll from the folder of the running executable
 * and calling its RasDecrypt export.
 */
#include "server_cipher.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace vozoviri {
namespace {

std::string ProgramFolder() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so the text is built from the length it returns.
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string text(path, static_cast<std::size_t>(length));
  return text.substr(0, text.rfind('/'));
}

}  // namespace

bool DecipherServer(const std::string& enciphered, std::string& server, std::string& error) {
  std::string library = ProgramFolder() + "/aes.dll";
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    error = "cannot load " + library;
    return false;
  }
  using Decrypt = int (*)(const char*, int, char**);
  auto decrypt = reinterpret_cast<Decrypt>(dlsym(handle, "RasDecrypt"));
  char* out = nullptr;
  if (decrypt == nullptr) {
    error = library + " has no RasDecrypt";
  } else if (enciphered.size() > INT_MAX ||
             (decrypt(enciphered.data(), static_cast<int>(enciphered.size()), &out), out == nullptr)) {
    error = "\"server\" does not decipher with " + library;
  } else {
    // The text is copied before dlclose, since it lives in the library's per-thread buffer.
    server = out;
  }
  dlclose(handle);
  return out != nullptr;
}

}  // namespace vozoviri
