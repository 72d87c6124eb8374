/*
 * Formats log messages printf-style. Each message goes to the logger installed by SetLogger, or
 * else to standard error behind a prefix with the level, the file's base name, the line and the
 * function. The logger pointer is atomic, so it can be swapped while other threads log.
 */
#include "soui/SLog.h"

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace SOUI {
namespace {
std::atomic<ILogger*> g_logger{nullptr};

const char* LevelName(int level) {
  switch (level) {
    case LOG_LEVEL_DEBUG: return "DEBUG";
    case LOG_LEVEL_INFO: return "INFO";
    case LOG_LEVEL_WARN: return "WARN";
    // Any unknown level is reported as ERROR.
    default: return "ERROR";
  }
}

// Returns the text after the last slash or backslash, or the whole path if it has neither.
const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}
}  // namespace

void SetLogger(ILogger* logger) { g_logger = logger; }

void DebugOutput(const std::string& line) {
  std::string whole = line;
  // A newline is added only when the line does not already end with one.
  if (whole.empty() || whole.back() != '\n') whole += '\n';
  // One write call, so lines of different threads do not interleave.
  ssize_t ignored = ::write(STDERR_FILENO, whole.data(), whole.size());
  (void)ignored;
}

void LogWrite(int level, const char* file, int line, const char* function, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  // The first pass measures the length on a copy of the arguments, because using a va_list
  // consumes it; a negative result leaves room only for the terminator.
  int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 0) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  va_end(args);
  std::string text(buffer.data());

  if (ILogger* logger = g_logger.load()) {
    // With a logger installed nothing goes to standard error.
    logger->Write(level, "soui", file, line, function, text);
    return;
  }
  char prefix[512];
  // A prefix too long for the 512-byte buffer is cut short.
  std::snprintf(prefix, sizeof prefix, "[soui] %s %s:%d %s: ", LevelName(level), BaseName(file), line, function);
  DebugOutput(prefix + text);
}

}  // namespace SOUI
