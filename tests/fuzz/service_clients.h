// The service clients as start-up sets them up, for the targets that feed their readers: the
// kit's application with its image decoder, CApp, CINIConfig over sys.ini in the scratch
// folder, Curl and CDownload, and a cipher key of this run's own. No notify centre: the result
// events are made and released, as before the main window exists.
#pragma once

class Curl;

namespace fuzzsupport {

// Made on the first call, kept for the process's life.
Curl& ServiceClients();

// The key aes.dll enciphers and deciphers with in this run.
constexpr const char* kCipherKey = "000102030405060708090a0b0c0d0e0f:f0e0d0c0b0a090807060504030201000";

}  // namespace fuzzsupport
