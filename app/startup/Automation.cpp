#include "Automation.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/TraceLog.h"
#include "automation/AutomationServer.h"
#include "win32/testing.h"

std::unique_ptr<automation::AutomationServer> StartAutomationFromEnvironment(bool& unavailable) {
  unavailable = false;
  const char* clock = std::getenv("PARVO_TEST_CLOCK");
  bool testClock = clock && std::strcmp(clock, "1") == 0;
  if (testClock) win32test::UseManualClock(GetTickCount64());
  const char* socketPath = std::getenv("PARVO_UI_AUTOMATION");
  if (!socketPath || !*socketPath) return nullptr;
  automation::AutomationOptions options;
  options.socketPath = socketPath;
  options.testClock = testClock;
  options.messageBoxLayout = "xml_messagebox";
  auto server = std::make_unique<automation::AutomationServer>();
  std::string why;
  if (server->Start(options, why)) return server;
  // A driver that asked for the socket would wait for an answer that never comes, or talk to
  // whoever serves that path: the run ends before it begins.
  CTraceLog::GetInstance()->Trace(TRACE_ERROR,
                                  "automation: PARVO_UI_AUTOMATION=%s cannot be served: %s; the run ends (status 2)",
                                  socketPath, why.c_str());
  unavailable = true;
  return nullptr;
}
