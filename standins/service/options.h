// The command line of parvo-backend (see README.md).
#pragma once

#include <cstdint>
#include <string>

namespace backend {

struct Options {
  std::uint16_t port = 18380;
  std::string controlPath;  // empty: no control socket
  std::string tlsFolder;    // empty: plain HTTP only; else server.pem and server.key from there
  std::string dataFolder;   // empty: "backend" beside the executable
  std::string aesPath;      // empty: "aes.dll" beside the executable
  std::string makeCertsFolder;  // the make-certs subcommand's folder
};

// False with `error` for an unknown option or a bad value.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

extern const char kUsage[];

}  // namespace backend
