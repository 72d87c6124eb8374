/*
 * Turns the command line into Options: either the make-certs subcommand with its folder, or
 * "--option value" pairs that each overwrite one field, so a repeated option keeps its last value
 * and unnamed fields keep their defaults.
 */
#include "options.h"

#include <cstdlib>

namespace backend {

const char kUsage[] =
    "usage: parvo-backend [--port N] [--control PATH] [--tls DIR] [--data DIR] [--aes PATH]\n"
    "       parvo-backend make-certs DIR\n";

bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
  // Only exactly three arguments take this form; "make-certs DIR extra" falls through to the loop
  // and fails there as an unknown option.
  if (argc == 3 && std::string(argv[1]) == "make-certs") {
    options.makeCertsFolder = argv[2];
    return true;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // Every option takes a value, so a last argument without one fails here before its name is
    // even checked.
    if (i + 1 >= argc) {
      error = "unknown option or missing value: " + option;
      return false;
    }
    const std::string value = argv[++i];
    if (option == "--port") {
      char* end = nullptr;
      const unsigned long port = std::strtoul(value.c_str(), &end, 10);
      // strtoul stops at the first non-digit, so "80x" leaves end on "x" and fails; an empty value
      // would otherwise pass as 0.
      if (value.empty() || *end || port > 65535) {
        error = "--port takes a number from 0 to 65535";
        return false;
      }
      options.port = static_cast<std::uint16_t>(port);
    } else if (option == "--control") {
      options.controlPath = value;
    } else if (option == "--tls") {
      options.tlsFolder = value;
    } else if (option == "--data") {
      options.dataFolder = value;
    } else if (option == "--aes") {
      options.aesPath = value;
    } else {
      error = "unknown option: " + option;
      return false;
    }
  }
  return true;
}

}  // namespace backend
