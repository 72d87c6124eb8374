/*
 * Asks the shell to open the address with the "open" verb, and logs the attempt when it fails.
 */
#include "ShellOpenUrl.h"

#include <shellapi.h>
#include <winuser.h>

#include "app/TextConvert.h"
#include "app/TraceLog.h"
#include "services/ApiQuery.h"

void ShellOpenUrl(const std::u16string& url) {
  auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, u"open", url.c_str(), nullptr, nullptr, SW_SHOW));
  // ShellExecuteW signals success with a value above 32; 32 and below are error codes.
  if (result > 32) return;
  DWORD error = GetLastError();
  CTraceLog::GetInstance()->Trace(TRACE_ERROR, "shell: %s was not opened (ShellExecute %d, error %u)",
                                  RedactUrl(WideToUtf8(url)).c_str(), static_cast<int>(result),
                                  static_cast<unsigned>(error));
}
