/*
 * Runs one synchronous libcurl easy transfer per Perform call. Global initialisation happens once;
 * after that each call builds a fresh handle, configures it from the session's settings and kind,
 * and performs it. AppendBody takes the body into the response under the kind's size limit.
 * StopWhenAborted polls the flag that AbortTransfers sets. Any failure clears the text and leaves
 * status_code 0, with error naming the cause.
 */
#include "HttpSession.h"

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>

#include <fmt/format.h>

namespace {

constexpr long kMaxRedirects = 10;
constexpr const char* kAborted = "the run is ending";

// Shared by every session on any thread. It is set and never cleared, so each later Perform fails
// at once.
std::atomic<bool> g_aborted{false};

// Where the write callback puts the body, and what it may take.
struct Body {
  std::string* text;
  std::size_t limit;
  bool exceeded = false;
};

size_t AppendBody(char* data, size_t size, size_t count, void* target) {
  auto* body = static_cast<Body*>(target);
  size_t bytes = size * count;
  // The text never exceeds the limit, so the subtraction cannot wrap. With 100 bytes left, a
  // 200-byte chunk is refused, and curl_easy_perform then fails with a write error that Perform
  // recognises through exceeded.
  if (bytes > body->limit - body->text->size()) {
    body->exceeded = true;
    return CURL_WRITEFUNC_ERROR;
  }
  body->text->append(data, bytes);
  return bytes;
}

// libcurl calls it about once a second at least, also while nothing arrives.
int StopWhenAborted(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return g_aborted ? 1 : 0; }

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

}  // namespace

void AbortTransfers() { g_aborted = true; }

HttpResponse HttpSession::Perform(bool post) {
  static std::once_flag globalInit;
  // call_once keeps sessions that start together on several threads from running curl_global_init
  // twice.
  std::call_once(globalInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  HttpResponse response;
  if (g_aborted) {
    response.error = kAborted;
    return response;
  }
  // The deleter frees the handle on every return below.
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    response.error = "no transfer handle";
    return response;
  }
  const bool api = m_kind == TransferKind::ApiCall;
  Body body{&response.text, api ? kApiReplyLimitBytes : kDownloadLimitBytes};
  // Zeroed so the test before curl_easy_strerror can tell whether libcurl wrote a reason.
  char reason[CURL_ERROR_SIZE] = {};
  CURL* handle = easy.get();
  curl_easy_setopt(handle, CURLOPT_URL, m_url.c_str());
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, reason);
  // Timeouts must not use signals in a multithreaded program.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
  // An empty string accepts every encoding libcurl can decode, so the limits apply to decoded
  // bytes.
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!m_settings.caFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, m_settings.caFile.c_str());
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, m_settings.connectTimeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, api ? m_settings.apiTimeoutSeconds : m_settings.downloadTimeoutSeconds);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, m_settings.lowSpeedLimitBytesPerSecond);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, m_settings.lowSpeedTimeSeconds);
  // A declared size past the limit fails before the body comes; the write callback holds the
  // limit for replies that declare none, and for what decoding makes of the declared bytes.
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(body.limit));
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  // Without this, libcurl never calls the progress callback and an abort would wait for the
  // deadline.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, StopWhenAborted);
  if (post) {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    // An empty field buffer of size 0 makes the POST send no body rather than use a read callback.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, "");
  }
  CURLcode result = curl_easy_perform(handle);
  if (result != CURLE_OK) {
    // The size test comes first because a refused write surfaces as a write error, not as a size
    // error.
    if (body.exceeded || result == CURLE_FILESIZE_EXCEEDED)
      response.error = fmt::format("reply larger than {} bytes", body.limit);
    else if (result == CURLE_ABORTED_BY_CALLBACK)
      response.error = kAborted;
    else
      response.error = reason[0] ? reason : curl_easy_strerror(result);
    // A partial body is dropped so that a failed response carries no text.
    response.text.clear();
    return response;
  }
  // Reached for any HTTP status, 404 included, with its body kept; only transport failures leave
  // the code at 0.
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status_code);
  return response;
}
