// Test drivers' hooks into a run, from the environment:
//   PARVO_UI_AUTOMATION=<socket path>  serve the UI automation socket (platform/automation);
//   PARVO_TEST_CLOCK=1                 run GetTickCount and the window timers on a manual clock
//                                      that the automation's "advance" moves.
#pragma once

#include <memory>

namespace automation {
class AutomationServer;
}

// UI thread, as early in start-up as possible. Null when automation is not asked for or the
// socket cannot be served (the run goes on without it; message boxes then answer themselves).
std::unique_ptr<automation::AutomationServer> StartAutomationFromEnvironment();
