#include "SdkConfig.h"

#include <nlohmann/json.hpp>
#include <windows.h>

#include "CApp.h"
#include "CompanionFile.h"

namespace {

using RasEncryptFunction = int (*)(const char* in, int length, char** out);

// Loaded once and kept: the text it hands out stays owned by the library.
RasEncryptFunction RasEncrypt() {
  static const RasEncryptFunction function = [] {
    HMODULE library = LoadLibraryW(u"aes.dll");
    return library ? reinterpret_cast<RasEncryptFunction>(GetProcAddress(library, "RasEncrypt")) : nullptr;
  }();
  return function;
}

}  // namespace

bool EncryptServerAddress(const std::string& server, std::string& encrypted) {
  RasEncryptFunction encrypt = RasEncrypt();
  if (!encrypt) return false;
  char* out = nullptr;
  encrypt(server.data(), static_cast<int>(server.size()), &out);
  if (!out) return false;
  encrypted = out;
  return true;
}

bool CApp::WriteSdkConfig(std::string encryptedServer, std::string socksAddress, std::string httpAddress) {
  std::string path;
  if (!CompanionFilePath("vozoviri.json", path)) return false;
  SetSdkConfigPath(path);
  nlohmann::json config = {{"server", encryptedServer}, {"socksapi", socksAddress}, {"httpapi", httpAddress}};
  return WriteJsonFile(path, config);
}
