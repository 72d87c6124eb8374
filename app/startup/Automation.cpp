#include "Automation.h"

#include <cstdlib>
#include <cstring>

#include "TraceLog.h"
#include "automation/AutomationServer.h"
#include "win32/testing.h"

std::unique_ptr<automation::AutomationServer> StartAutomationFromEnvironment() {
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
  if (server->Start(options)) return server;
  CTraceLog::GetInstance()->Trace(TRACE_ERROR, "automation: %s cannot be served", socketPath);
  return nullptr;
}
