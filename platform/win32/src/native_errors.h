// The errors of native socket calls as Windows reports them: the WSA code of a call that fails,
// and the Win32 code of an operation that completes with the error through a port.
#pragma once

#include "win32/types.h"

namespace win32 {

int WsaErrorFromErrno(int error);
DWORD CompletionErrorFromErrno(int error);

}  // namespace win32
