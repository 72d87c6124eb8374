// The companion logs to standard error, one line per event.
#pragma once

#include <cstdio>
#include <string>

namespace vozoviri {

inline void LogLine(const std::string& text) { std::fprintf(stderr, "vozoviri.exe: %s\n", text.c_str()); }

}  // namespace vozoviri
