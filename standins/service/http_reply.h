// What the stand-in answers to one HTTP request, before it goes on the wire.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace backend {

struct HttpRequestInfo {
  std::string method;
  std::string target;  // path and query as received
  std::string scheme;  // "http" or "https"
  std::string host;    // the Host header, or empty
};

struct HttpReply {
  unsigned status = 200;
  std::string contentType = "application/json; charset=utf-8";
  std::string contentEncoding;  // empty: none
  std::string body;
  std::chrono::milliseconds delay{0};  // held back this long before it is written
  // The body written `dripBytes` at a time, `dripInterval` apart (0: at once).
  std::chrono::milliseconds dripInterval{0};
  std::size_t dripBytes = 1;
  // A length declared in place of the body's own; the connection is then held open until the
  // peer goes, as by a server that never sends the rest.
  std::optional<std::uint64_t> declaredLength;
};

}  // namespace backend
