// A gzip member that decodes to many zero bytes: the small reply that grows past any reader's
// limit once decoded (about a thousandth of the decoded size).
#pragma once

#include <cstdint>
#include <string>

namespace backend {

// Empty when zlib fails.
std::string GzipOfZeros(std::uint64_t decodedBytes);

}  // namespace backend
