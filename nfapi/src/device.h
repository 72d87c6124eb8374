// The client's side of the driver's control device: I/O controls, the shared buffers and the
// one-record-at-a-time writes through the outbound buffer.
#pragma once

#include "driver_record.h"
#include "nfapi/records.h"

namespace nfapi {

// A synchronous I/O control on the given device; false when the driver refuses.
bool DeviceControl(HANDLE device, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                   DWORD* returned = nullptr);
// The same on the client's device, under the global lock; false without device.
bool IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned = nullptr);

// Maps the two shared buffers into the client's state; false unless the driver answers 32 bytes.
bool MapSharedBuffers();

// Closes the device and forgets the buffers, under the global and the outbound writer lock, so
// that no post reads the handle and no send copies into the buffer meanwhile.
void CloseDevice();

// Writes one record {code, id, payload} through the outbound buffer and waits until the driver
// took it. The payload may come in two pieces. 0; -3 without device; -4 when it does not fit or
// the write fails at once; -1 when Shutdown cuts it short or the driver reports no bytes.
ResultCode SendRecord(int code, ULONGLONG id, const void* payload = nullptr, DWORD length = 0,
                      const void* second = nullptr, DWORD secondLength = 0);

// The driver's type (1 or 2 raise the TCP chunk size); false unless it answers with some bytes.
bool QueryDriverType(HANDLE device, DWORD* type);

}  // namespace nfapi
