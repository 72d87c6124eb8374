#include "TraceLog.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

#include <log4cplus/configurator.h>
#include <log4cplus/helpers/property.h>
#include <log4cplus/initializer.h>
#include <log4cplus/loglevel.h>

#include "TextConvert.h"

namespace {

constexpr size_t kLineBuffer = 1025;  // a line is cut at 1024 characters

// The backend level of a trace level; NOT_SET_LOG_LEVEL for a value that is no level.
log4cplus::LogLevel BackendLevel(eTraceLogLevel level) {
  switch (level) {
    case TRACE_CALL: return log4cplus::TRACE_LOG_LEVEL;
    case TRACE_DEBUG: return log4cplus::DEBUG_LOG_LEVEL;
    case TRACE_INFO: return log4cplus::INFO_LOG_LEVEL;
    case TRACE_WARNING: return log4cplus::WARN_LOG_LEVEL;
    case TRACE_ERROR: return log4cplus::ERROR_LOG_LEVEL;
    case TRACE_FATAL: return log4cplus::FATAL_LOG_LEVEL;
  }
  return log4cplus::NOT_SET_LOG_LEVEL;
}

std::string ExecutableFolder() {
  // Room for any path, so that even a program folder too long to start from logs beside itself.
  std::u16string full(32768, u'\0');
  DWORD length = GetModuleFileNameW(nullptr, full.data(), static_cast<DWORD>(full.size()));
  full.resize(length < full.size() ? length : 0);
  return WideToAnsi(full.substr(0, full.rfind(u'/') + 1));
}

// The first lines are written before start-up sets the working folder, so the appenders'
// relative file names are taken from the executable's folder.
void Configure(const std::string& folder) {
  log4cplus::helpers::Properties properties(folder + "Config/log4cplus.properties");
  for (const auto& name : properties.propertyNames()) {
    static const std::string kFile = ".File";
    if (name.size() < kFile.size() || name.compare(name.size() - kFile.size(), kFile.size(), kFile) != 0) continue;
    std::string value = properties.getProperty(name);
    if (!value.empty() && value[0] != '/') properties.setProperty(name, folder + value);
  }
  log4cplus::PropertyConfigurator(properties).configure();
}

}  // namespace

CTraceLog::CTraceLog() {
  log4cplus::initialize();
  Configure(ExecutableFolder());
  m_logger = log4cplus::Logger::getRoot();
}

CTraceLog* CTraceLog::GetInstance() {
  static CTraceLog* instance = new CTraceLog;  // the backend is never shut down
  return instance;
}

const char* CTraceLog::GetLevelName(eTraceLogLevel level) {
  switch (level) {
    case TRACE_CALL: return "CALL";
    case TRACE_DEBUG: return "DEBUG";
    case TRACE_INFO: return "INFO";
    case TRACE_WARNING: return "WARNING";
    case TRACE_ERROR: return "ERROR";
    case TRACE_FATAL: return "FATAL";
  }
  return "NULL";
}

void CTraceLog::Trace(eTraceLogLevel level, const char* format, ...) {
  if (level < m_threshold) return;
  char text[kLineBuffer];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  char line[kLineBuffer];
  // Cut at 1024 characters like the text itself; the cut is wanted, not an error.
  if (std::snprintf(line, sizeof line, "[%s] %s", GetLevelName(level), text) < 0) line[0] = '\0';
  writeLog(level, line);
}

void CTraceLog::writeLog(eTraceLogLevel level, const std::string& text) {
  log4cplus::LogLevel backendLevel = BackendLevel(level);
  if (backendLevel != log4cplus::NOT_SET_LOG_LEVEL) {
    log4cplus::Logger logger = m_logger;
    if (logger.isEnabledFor(backendLevel))
      logger.forcedLog(backendLevel, text, "TraceLog", __LINE__, "CTraceLog::writeLog");
  }
  // The line break goes out with its line, in one call, so lines of several threads never mix.
  std::vector<WCHAR> wide(text.size() + 2, 0);
  int produced = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                     static_cast<int>(text.size()));
  size_t end = static_cast<size_t>(produced > 0 ? produced : 0);
  wide[end] = u'\n';
  wide[end + 1] = 0;
  OutputDebugStringW(wide.data());
}
