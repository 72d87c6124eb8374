// The request wrapper over libcurl: one session per request, its URL, a GET (or a POST without
// body), and the reply's status code and body. Every session keeps to the time limits and the
// trusted authority of the service settings, verifies TLS, follows redirects, and speaks http
// and https only (redirects included), since the addresses of icons and of the avatar come
// from outside.
#pragma once

#include <string>

#include "ServiceSettings.h"

struct HttpResponse {
  long status_code = 0;  // 0 when the transfer produced no reply
  std::string text;      // the body
  std::string error;     // the transport's reason when there was no reply
};

class HttpSession {
 public:
  explicit HttpSession(const ServiceSettings& settings = GetServiceSettings()) : m_settings(settings) {}

  void SetUrl(std::string url) { m_url = std::move(url); }
  HttpResponse Get() { return Perform(false); }
  HttpResponse Post() { return Perform(true); }

 private:
  HttpResponse Perform(bool post);

  ServiceSettings m_settings;
  std::string m_url;
};
