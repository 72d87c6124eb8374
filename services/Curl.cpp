/*
 * Runs the API's HTTP requests on two background task loops, trying each base URL in turn. The
 * constructor registers the result events, starts the loops and takes the base URL list from the
 * service settings. PostTask hands each task to whichever loop ChooseLoop finds less busy, and the
 * destructor logs how many tasks each loop still holds before stopping it. Request is the one path
 * behind get and Post: for each base URL it builds the full URL, logs it with secrets masked and
 * returns the first status-200 body.
 */
#include "Curl.h"

#include <fmt/format.h>

#include "ApiQuery.h"
#include "HttpSession.h"
#include "ServiceSettings.h"
#include "events/EventGameAppUpdatelFinish.h"
#include "events/EventGameGetCatesFinish.h"
#include "events/EventGameLoginFinish.h"
#include "events/EventGameServerlFinish.h"
#include "events/EventGameWeburlFinish.h"
#include "events/EventGameWxLogoFinish.h"
#include "events/EventGamelistFinish.h"
#include "soui/SLog.h"

Curl::Curl() {
  RegisterResultEvent<EventGamelistFinish>();
  RegisterResultEvent<EventGameLoginFinish>();
  RegisterResultEvent<EventGameWeburlFinish>();
  RegisterResultEvent<EventGameServerlFinish>();
  RegisterResultEvent<EventGameAppUpdatelFinish>();
  RegisterResultEvent<EventGameGetCatesFinish>();
  RegisterResultEvent<EventGameWxLogoFinish>();
  // The list holds only the settings' base URL, so Request makes at most one attempt per call.
  m_baseUrls.push_back(GetServiceSettings().apiBaseUrl);
  for (int index = 0; index < 2; ++index) {
    m_loops[index].Attach(new SOUI::STaskLoop);
    m_loops[index]->start(fmt::format("url {}", index + 1).c_str(), SOUI::ITaskLoop::Low);
  }
}

Curl::~Curl() {
  for (int index = 0; index < 2; ++index) {
    SLOGFMTI("curltask %d remain %d tasks", index, m_loops[index]->getTaskCount());
    m_loops[index]->stop();
    m_loops[index] = nullptr;
  }
}

// Example: loop 0 holding 5 tasks and loop 1 holding 2 gives 1, and 3 against 3 gives 0.
int Curl::ChooseLoop() const { return m_loops[1]->getTaskCount() < m_loops[0]->getTaskCount() ? 1 : 0; }

int Curl::QueuedTasks() const { return m_loops[0]->getTaskCount() + m_loops[1]->getTaskCount(); }

void Curl::PostTask(const SOUI::IRunnable& task) { m_loops[ChooseLoop()]->postTask(&task); }

std::string Curl::get(std::string query) { return Request(query, false); }

std::string Curl::Post(std::string query) { return Request(query, true); }

// Logged: the URL with its sign-in secrets masked, and the outcome; never a reply body, which
// holds the session token.
std::string Curl::Request(const std::string& query, bool post) {
  for (const std::string& base : m_baseUrls) {
    std::string url = fmt::format("{0}{1}", base, query);
    SLOGFMTI("url === %s", RedactUrl(url).c_str());
    // A fresh session is made for each base URL, so no connection state carries over between
    // attempts.
    HttpSession session(TransferKind::ApiCall);
    session.SetUrl(url);
    HttpResponse response = post ? session.Post() : session.Get();
    if (response.status_code == 200) {
      SLOGFMTI("reply of %zu bytes", response.text.size());
      return response.text;
    }
    // Status 0 means no HTTP reply came at all, so the transport's error text is logged instead of
    // a status.
    if (response.status_code == 0)
      SLOGFMTW("no reply: %s", response.error.c_str());
    else
      SLOGFMTW("status %ld", response.status_code);
  }
  // Reached when no base URL returned 200; the reply readers treat this empty text as a network
  // failure.
  return std::string();
}
