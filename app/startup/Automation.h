// Test drivers' hooks into a run, from the environment:
//   PARVO_UI_AUTOMATION=<socket path>  serve the UI automation socket (platform/automation);
//   PARVO_TEST_CLOCK=1                 run GetTickCount and the window timers on a manual clock
//                                      that the automation's "advance" moves.
#pragma once

#include <memory>

namespace automation {
class AutomationServer;
}

// UI thread, as early in start-up as possible. Null when automation is not asked for, or when
// it is and the socket cannot be served: `unavailable` then says so, the reason is in the trace
// log, and the run is to end with kAutomationUnavailable.
std::unique_ptr<automation::AutomationServer> StartAutomationFromEnvironment(bool& unavailable);

// The exit status of a run whose automation was asked for and cannot be served.
constexpr int kAutomationUnavailable = 2;
