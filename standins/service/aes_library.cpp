#include "aes_library.h"

#include <dlfcn.h>

#include <climits>

namespace backend {

AesLibrary::~AesLibrary() {
  if (handle_) dlclose(handle_);
}

bool AesLibrary::Load(const std::string& path, std::string& error) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* reason = dlerror();
    error = reason ? reason : "cannot open " + path;
    return false;
  }
  encrypt_ = reinterpret_cast<EncryptFunction>(dlsym(handle_, "RasEncrypt"));
  if (!encrypt_) {
    error = path + " has no RasEncrypt";
    dlclose(handle_);
    handle_ = nullptr;
    return false;
  }
  return true;
}

std::optional<std::string> AesLibrary::Encrypt(const std::string& plain) const {
  if (!encrypt_ || plain.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  char* out = nullptr;
  encrypt_(plain.data(), static_cast<int>(plain.size()), &out);
  // The text belongs to the library and lasts until its next call on this thread: copy it now.
  if (!out) return std::nullopt;
  return std::string(out);
}

}  // namespace backend
