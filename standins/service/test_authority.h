// A certificate authority of the stand-in's own for tests: a CA certificate and a server
// certificate it signed for 127.0.0.1 and localhost, so a client trusts the stand-in exactly
// when it is given this CA (and fails with another one).
#pragma once

#include <string>

namespace backend {

// Writes ca.pem, ca.key, server.pem and server.key into `folder` (made when missing; keys with
// mode 0600). Each call makes a new authority.
bool WriteTestAuthority(const std::string& folder, std::string& error);

}  // namespace backend
