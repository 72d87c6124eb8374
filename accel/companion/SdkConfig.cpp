/*
 * Prepares the companion's configuration. The server text is enciphered through the AES library,
 * and WriteSdkConfig stores the path in CApp before writing the three addresses as one JSON
 * object.
 */
#include "SdkConfig.h"

#include <nlohmann/json.hpp>

#include "AesLibrary.h"
#include "CompanionFile.h"
#include "app/CApp.h"

bool EncryptServerAddress(const std::string& server, std::string& encrypted) {
  return CallAesLibrary("RasEncrypt", server, encrypted);
}

bool CApp::WriteSdkConfig(std::string encryptedServer, std::string socksAddress, std::string httpAddress) {
  std::string path;
  if (!CompanionFilePath("vozoviri.json", path)) return false;
  SetSdkConfigPath(path);
  nlohmann::json config = {{"server", encryptedServer}, {"socksapi", socksAddress}, {"httpapi", httpAddress}};
  return WriteJsonFile(path, config);
}
