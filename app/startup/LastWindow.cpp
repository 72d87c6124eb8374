#include "LastWindow.h"

#include "HttpSession.h"
#include "TraceLog.h"

void LetGoAfterLastWindow(HANDLE instanceMutex) {
  CTraceLog::GetInstance()->Trace(TRACE_INFO, "shutdown: abort the transfers in flight, end the single instance");
  AbortTransfers();
  if (!instanceMutex) return;
  ReleaseMutex(instanceMutex);
  CloseHandle(instanceMutex);
}
