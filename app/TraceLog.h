#pragma once

#include <string>

#include <log4cplus/logger.h>

enum eTraceLogLevel {
  TRACE_CALL = 100,
  TRACE_DEBUG = 200,
  TRACE_INFO = 300,
  TRACE_WARNING = 400,
  TRACE_ERROR = 500,
  TRACE_FATAL = 800,
};

// The program's trace log: "[LEVEL] text" lines to log4cplus's root logger, configured by
// Config/log4cplus.properties beside the executable, and to the debugger output. Created on the
// first use, from whichever thread, and never destroyed.
class CTraceLog {
 public:
  static CTraceLog* GetInstance();

  // format is always one of the program's own literals, never outside text.
  void Trace(eTraceLogLevel level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  void writeLog(eTraceLogLevel level, const std::string& text);
  // "NULL" for a value that is no level.
  static const char* GetLevelName(eTraceLogLevel level);

 private:
  CTraceLog();

  const int m_threshold = TRACE_CALL;
  log4cplus::Logger m_logger;
};
