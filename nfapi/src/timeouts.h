// The periodic pass over filtered TCP connections: ends the inbound stream of a connection the
// driver closed in deferred form, and aborts connections idle beyond their time-out.
#pragma once

#include "win32/types.h"

namespace nfapi {

constexpr DWORD kTimeoutPassInterval = 10000;
constexpr DWORD kDeferredCloseIdle = 10000;
// The own time-out of a connection once its inbound stream has been ended.
constexpr DWORD kReceiveEndTimeout = 60000;

// Run by the I/O thread after each batch and after each second without one.
void CheckTimeouts();

}  // namespace nfapi
