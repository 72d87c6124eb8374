/*
 * Adapts the window kit's logger to CTraceLog. Each kit line gets a mapped trace level and is
 * written with its tag, source file base name, line and function.
 */
#include "KitTraceLogger.h"

#include <cstring>

#include "app/TraceLog.h"

namespace {

eTraceLogLevel TraceLevel(int level) {
  switch (level) {
    case SOUI::LOG_LEVEL_DEBUG: return TRACE_DEBUG;
    case SOUI::LOG_LEVEL_INFO: return TRACE_INFO;
    case SOUI::LOG_LEVEL_WARN: return TRACE_WARNING;
    // Any other level value is logged as an error.
    default: return TRACE_ERROR;
  }
}

const char* BaseName(const char* path) {
  // Only '/' counts as a separator; a path without one is shown whole.
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

void CKitTraceLogger::Install() {
  static CKitTraceLogger* logger = new CKitTraceLogger;
  SOUI::SetLogger(logger);
}

void CKitTraceLogger::Write(int level, const char* tag, const char* file, int line, const char* function,
                            const std::string& text) {
  CTraceLog::GetInstance()->Trace(TraceLevel(level), "[%s] %s (%s:%d %s)", tag, text.c_str(), BaseName(file), line,
                                  function);
}
