// The kit's log: tag "soui", with the source file, line and function of each line. A program
// installs its own logger; without one the lines go to the debugger output, which on this
// system is the process's standard error (SOUI::DebugOutput).
#pragma once

#include <string>

namespace SOUI {

enum SLogLevel { LOG_LEVEL_DEBUG = 2, LOG_LEVEL_INFO = 3, LOG_LEVEL_WARN = 4, LOG_LEVEL_ERROR = 5 };

struct ILogger {
  virtual void Write(int level, const char* tag, const char* file, int line, const char* function,
                     const std::string& text) = 0;

 protected:
  ~ILogger() = default;
};

// Null restores the debugger output. The logger must outlive every thread that logs.
void SetLogger(ILogger* logger);

// printf-style, UTF-8 text. `function` names the operation the line comes from.
void LogWrite(int level, const char* file, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// The debugger output: one line to standard error, written whole even when threads race.
void DebugOutput(const std::string& line);

}  // namespace SOUI

#define SLOGFMTD(...) ::SOUI::LogWrite(::SOUI::LOG_LEVEL_DEBUG, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define SLOGFMTI(...) ::SOUI::LogWrite(::SOUI::LOG_LEVEL_INFO, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define SLOGFMTW(...) ::SOUI::LogWrite(::SOUI::LOG_LEVEL_WARN, __FILE__, __LINE__, __func__, __VA_ARGS__)
#define SLOGFMTE(...) ::SOUI::LogWrite(::SOUI::LOG_LEVEL_ERROR, __FILE__, __LINE__, __func__, __VA_ARGS__)
