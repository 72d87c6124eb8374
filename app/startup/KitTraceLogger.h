// The window kit's log lines (tag "soui") go into the program's trace log, so that what the
// kit reports (a missing layout, a message box that nobody could be shown) is read where every
// other line of the run is.
#pragma once

#include "soui/SLog.h"

class CKitTraceLogger : public SOUI::ILogger {
 public:
  // The one logger, installed for the whole run; it is never destroyed, as threads may log up to
  // the process's end.
  static void Install();

  void Write(int level, const char* tag, const char* file, int line, const char* function,
             const std::string& text) override;
};
