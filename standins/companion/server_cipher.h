// The "server" entry is enciphered by the client with aes.dll; the companion checks it with the
// same library from its own folder, so both read one key pair.
#pragma once

#include <string>

namespace vozoviri {

// False with a message when the library is missing or the text does not decipher.
bool DecipherServer(const std::string& enciphered, std::string& server, std::string& error);

}  // namespace vozoviri
