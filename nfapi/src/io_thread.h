// The I/O thread: reads record batches from the driver, applies them, and runs the worker pools
// and the time-out pass for the life of a session.
#pragma once

#include "win32/types.h"

namespace nfapi {

// Back-pressure: further batches wait while more endpoints than this are pending or in progress.
constexpr std::size_t kInboundBackPressure = 8000;
constexpr std::size_t kOutboundBackPressure = 64000;

struct ClientState;

// Applies the batch the driver announced with `count` in the inbound buffer, then wakes the pools
// once for all it queued. Only the I/O thread reads the inbound buffer, between two reads.
void ApplyRecordBatch(ClientState& client, ULONGLONG count);

DWORD IoThread(LPVOID unused);

}  // namespace nfapi
