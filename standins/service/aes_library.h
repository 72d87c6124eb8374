// The service's encryption library, aes.dll, loaded at run time: the stand-in enciphers the game
// list with it, so the client deciphers what the same library made, with the same key pair.
#pragma once

#include <optional>
#include <string>

namespace backend {

class AesLibrary {
 public:
  AesLibrary() = default;
  ~AesLibrary();
  AesLibrary(const AesLibrary&) = delete;
  AesLibrary& operator=(const AesLibrary&) = delete;

  // Opens the library at `path` and finds RasEncrypt; on failure `error` says why.
  bool Load(const std::string& path, std::string& error);
  bool Loaded() const { return encrypt_ != nullptr; }
  // The library's text for `plain`, or nothing when it gives none.
  std::optional<std::string> Encrypt(const std::string& plain) const;

 private:
  using EncryptFunction = int (*)(const char* in, int length, char** out);
  void* handle_ = nullptr;
  EncryptFunction encrypt_ = nullptr;
};

}  // namespace backend
