/*
 * Writes each diagnostic to stderr as one prefixed line.
 */
#include "debug_log.h"

#include <cstdio>

namespace nfapi {

void DebugLog(const char* text) { std::fprintf(stderr, "nfapi: %s\n", text); }

}  // namespace nfapi
