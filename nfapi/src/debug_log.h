// The client's few diagnostics go to the debugger output, which is stderr here.
#pragma once

namespace nfapi {

void DebugLog(const char* text);

}  // namespace nfapi
