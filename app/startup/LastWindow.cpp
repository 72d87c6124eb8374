/*
 * Releases what the run holds after its last window closes: the transfers in flight, then the
 * single-instance mutex when there is one.
 */
#include "LastWindow.h"

#include "app/TraceLog.h"
#include "services/HttpSession.h"

void LetGoAfterLastWindow(HANDLE instanceMutex) {
  CTraceLog::GetInstance()->Trace(TRACE_INFO, "shutdown: abort the transfers in flight, end the single instance");
  AbortTransfers();
  if (!instanceMutex) return;
  ReleaseMutex(instanceMutex);
  CloseHandle(instanceMutex);
}
