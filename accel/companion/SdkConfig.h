// The companion's configuration, vozoviri.json in the user's temporary folder (SdkConfig):
//   {
//       "httpapi": "127.0.0.1:10890",
//       "server": "<the server address and port, enciphered by aes.dll>",
//       "socksapi": "127.0.0.1:10809"
//   }
// CApp::WriteSdkConfig writes it and keeps its path for the companion's "-c".
#pragma once

#include <string>

// The server text through RasEncrypt of aes.dll beside the executable. False when the library
// or its function is missing or it gives no text.
bool EncryptServerAddress(const std::string& server, std::string& encrypted);
