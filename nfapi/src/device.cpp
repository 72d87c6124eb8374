/*
 * Talks to the driver's control device. It offers synchronous I/O controls, the overlapped control
 * that maps the two shared buffers, closing the device, and sending records. The global lock
 * guards the handle for controls. The writer lock keeps the outbound buffer to one record at a
 * time. CloseDevice takes both locks, so no control or send sees the handle while it closes. A
 * send copies header and payload into the shared buffer, writes only the 64-bit total to the
 * device, and waits for that write or the stop event, whichever comes first.
 */
#include "device.h"

#include <cstring>

#include "client_state.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/synch.h"

namespace nfapi {

bool DeviceControl(HANDLE device, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                   DWORD* returned) {
  DWORD bytes = 0;
  BOOL ok = DeviceIoControl(device, code, const_cast<void*>(in), inSize, out, outSize, &bytes, nullptr);
  // On failure the byte count reads 0, whatever the driver left in it.
  if (returned) *returned = ok ? bytes : 0;
  return ok != FALSE;
}

bool IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
  ClientState& client = Client();
  AutoLock lock(client.globalLock);
  // Without a device the call fails and reports no bytes; no invalid handle reaches the driver.
  if (client.device == INVALID_HANDLE_VALUE) {
    if (returned) *returned = 0;
    return false;
  }
  return DeviceControl(client.device, code, in, inSize, out, outSize, returned);
}

bool QueryDriverType(HANDLE device, DWORD* type) {
  DWORD bytes = 0;
  *type = 0;
  // The type is zeroed first, so a failed call leaves 0. A successful control that answers zero
  // bytes also counts as failure.
  return DeviceControl(device, kIoctlDriverType, nullptr, 0, type, sizeof *type, &bytes) && bytes > 0;
}

bool MapSharedBuffers() {
  ClientState& client = Client();
  AutoLock lock(client.globalLock);
  SharedBuffers buffers = {};
  OVERLAPPED overlapped = {};
  // This manual-reset event lives only for this one overlapped control and is closed on every path
  // after it is created.
  overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!overlapped.hEvent) return false;
  DWORD bytes = 0;
  bool ok = DeviceIoControl(client.device, kIoctlMapBuffers, nullptr, 0, &buffers, sizeof buffers, &bytes,
                            &overlapped) != FALSE;
  // A pending control is waited for without a timeout, and its byte count is fetched afterwards.
  // Any other error fails the mapping.
  if (!ok && GetLastError() == ERROR_IO_PENDING)
    ok = WaitForSingleObject(overlapped.hEvent, INFINITE) == WAIT_OBJECT_0 &&
         GetOverlappedResult(client.device, &overlapped, &bytes, FALSE) != FALSE;
  CloseHandle(overlapped.hEvent);
  // A short or failed answer leaves the buffers unmapped. The driver's addresses are integers and
  // become pointers through ULONG_PTR.
  if (!ok || bytes != sizeof buffers) return false;
  client.inboundBuffer = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(buffers.inboundAddress));
  client.inboundLength = buffers.inboundLength;
  client.outboundBuffer = reinterpret_cast<BYTE*>(static_cast<ULONG_PTR>(buffers.outboundAddress));
  client.outboundLength = buffers.outboundLength;
  return true;
}

void CloseDevice() {
  ClientState& client = Client();
  AutoLock global(client.globalLock);
  AutoLock writer(client.writerLock);
  // Holding the writer lock means no SendRecord is between its device check and its write while
  // the handle closes.
  if (client.device != INVALID_HANDLE_VALUE) CloseHandle(client.device);
  client.device = INVALID_HANDLE_VALUE;
  client.inboundBuffer = client.outboundBuffer = nullptr;
  client.inboundLength = client.outboundLength = 0;
}

ResultCode SendRecord(int code, ULONGLONG id, const void* payload, DWORD length, const void* second,
                      DWORD secondLength) {
  ClientState& client = Client();
  // The total is summed in 64 bits so that it cannot wrap. For example, lengths 0xFFFFFFF0 and
  // 0x20 give a total above any buffer, and the send fails with kWriteFailed before the DWORD sum
  // in the header is ever used.
  ULONGLONG total = ULONGLONG{kDriverRecordHeaderSize} + length + secondLength;
  AutoLock writer(client.writerLock);
  // Checked under the writer lock: CloseDevice takes it before the device goes.
  if (client.device == INVALID_HANDLE_VALUE || !client.outboundBuffer) return kNotInitialized;
  if (client.outboundLength < total) return kWriteFailed;
  // The header carries the two pieces' combined length, and the second piece lands right after the
  // first.
  DriverRecord header{code, id, length + secondLength};
  std::memcpy(client.outboundBuffer, &header, sizeof header);
  if (length) std::memcpy(client.outboundBuffer + kDriverRecordHeaderSize, payload, length);
  if (secondLength) std::memcpy(client.outboundBuffer + kDriverRecordHeaderSize + length, second, secondLength);

  OVERLAPPED overlapped = {};
  overlapped.hEvent = client.writeEvent;
  // A write cut short earlier may still have signalled the event.
  ResetEvent(client.writeEvent);
  // The driver may complete the write before the call returns; one the stop cancelled meanwhile
  // was cut short, not refused.
  if (!WriteFile(client.device, &total, sizeof total, nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING)
    return WaitForSingleObject(client.stopEvent, 0) == WAIT_OBJECT_0 ? kFailure : kWriteFailed;
  HANDLE events[] = {client.writeEvent, client.stopEvent};
  // Index 0 is the write finishing. The stop event or a failed wait takes the cancel path.
  DWORD wait = WaitForMultipleObjects(2, events, FALSE, INFINITE);
  DWORD written = 0;
  // A stop that is set when the write also finished still counts as a cut-short send.
  if (wait != WAIT_OBJECT_0 || WaitForSingleObject(client.stopEvent, 0) == WAIT_OBJECT_0) {
    // The write must be over before its OVERLAPPED goes.
    CancelIo(client.device);
    GetOverlappedResult(client.device, &overlapped, &written, TRUE);
    return kFailure;
  }
  // A completed write that reports zero bytes is treated as refused.
  if (!GetOverlappedResult(client.device, &overlapped, &written, FALSE) || written == 0) return kFailure;
  return kSuccess;
}

}  // namespace nfapi
