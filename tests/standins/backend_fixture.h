// Test fixture for everything that talks to the backend stand-in, parvo-backend.
//
//   backend_test::BackendStandin backend;                 // plain HTTP on a free port
//   backend_test::BackendStandin secure(backend_test::kWithTls);  // HTTPS too, own authority
//   ASSERT_TRUE(backend.Running());
//   setenv("PARVO_API_BASE_URL", backend.BaseUrl().c_str(), 1);   // "http://127.0.0.1:PORT/"
//   backend.Control({{"cmd", "fault"}, {"service", "Jorvick.GetData"}, {"kind", "empty-body"}});
//   auto hits = backend.Control({{"cmd", "hits"}})["hits"];
//
// Each fixture starts its own stand-in on port 0 with its control socket and (with TLS) its
// test authority in a temporary folder of its own, and ends it when it goes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support.h"

namespace backend_test {

constexpr bool kWithTls = true;

class BackendStandin {
 public:
  // options: parvo-backend's own, added to --port 0 --control (and --tls).
  explicit BackendStandin(bool tls = false, std::vector<std::string> options = {});
  ~BackendStandin();
  BackendStandin(const BackendStandin&) = delete;
  BackendStandin& operator=(const BackendStandin&) = delete;

  bool Running() const { return pid_ > 0; }
  // For tests that stall it with SIGSTOP and let it go on with SIGCONT.
  pid_t Pid() const { return pid_; }
  std::uint16_t Port() const { return port_; }
  std::string BaseUrl() const;       // http://127.0.0.1:PORT/
  std::string HttpsBaseUrl() const;  // https://127.0.0.1:PORT/
  std::string AccUrl() const;        // ws://127.0.0.1:PORT/acc
  // The authority that signed the server's certificate (empty without TLS).
  std::string CaFile() const;
  std::string ControlPath() const { return folder_ / "control.sock"; }
  // Whatever the stand-in wrote to standard error.
  std::string Errors() const;

  // One request, one reply; {"ok":false,"error":...} when none comes within timeoutMs.
  nlohmann::json Control(const nlohmann::json& request, int timeoutMs = 30000) const;
  // Ends the process (SIGTERM, then SIGKILL) and waits for it; true when it ended by itself.
  bool Stop();

 private:
  testsupport::TempFolder folder_{"parvo-backend"};
  bool tls_;
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

struct Fetched {
  int curlExit = -1;  // curl's exit status: 0, or e.g. 28 (time-out), 60 (untrusted certificate)
  int status = 0;     // the HTTP status, 0 when none came
  std::string body;
};
// GET of url with Debian's curl (a real client), with curl's own further options.
Fetched Fetch(const std::string& url, const std::vector<std::string>& curlOptions = {});

// parvo-backend as built in the program folder.
std::string BackendPath();
// Writes a new test authority (ca.pem, server.pem, ...) into folder; true on success.
bool MakeTestAuthority(const std::string& folder);

}  // namespace backend_test
