// What the stand-in answers to one HTTP request, before it goes on the wire.
#pragma once

#include <chrono>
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
  std::string body;
  std::chrono::milliseconds delay{0};  // held back this long before it is written
};

}  // namespace backend
