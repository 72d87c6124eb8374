// The request wrapper over libcurl: one session per request, its URL, a GET (or a POST without
// body), and the reply's status code and body. Every session keeps to the time limits and the
// trusted authority of the service settings, verifies TLS, follows redirects, and speaks http
// and https only (redirects included), since the addresses of icons and of the avatar come
// from outside. A reply is bounded twice: the whole request has a deadline, and the body, as
// decoded, a size; past either the request fails as one without reply does.
//
// Threads: a session belongs to the thread that performs it; AbortTransfers may be called from
// any thread.
#pragma once

#include <cstddef>
#include <string>

#include "ServiceSettings.h"

// What a session fetches: its deadline and the most it takes of a reply follow from it.
enum class TransferKind {
  ApiCall,   // an API reply: ApiTimeoutSeconds, kApiReplyLimitBytes
  Download,  // an icon or the avatar: DownloadTimeoutSeconds, kDownloadLimitBytes
};

// Decoded bytes, so that a small compressed reply cannot grow past them.
constexpr std::size_t kApiReplyLimitBytes = 16u << 20;
constexpr std::size_t kDownloadLimitBytes = 4u << 20;

struct HttpResponse {
  long status_code = 0;  // 0 when the transfer produced no reply
  std::string text;      // the body
  std::string error;     // the transport's reason when there was no reply
};

class HttpSession {
 public:
  explicit HttpSession(TransferKind kind, const ServiceSettings& settings = GetServiceSettings())
      : m_kind(kind), m_settings(settings) {}

  void SetUrl(std::string url) { m_url = std::move(url); }
  HttpResponse Get() { return Perform(false); }
  HttpResponse Post() { return Perform(true); }

 private:
  HttpResponse Perform(bool post);

  TransferKind m_kind;
  ServiceSettings m_settings;
  std::string m_url;
};

// For the end of the run: every transfer in flight fails within about a second, and every later
// one at once, so that no reply the service is slow to send holds the exit.
void AbortTransfers();
