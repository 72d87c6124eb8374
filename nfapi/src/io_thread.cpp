#include "io_thread.h"

#include "client_state.h"
#include "dispatch.h"
#include "record_batch.h"
#include "timeouts.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/synch.h"

namespace nfapi {

namespace {

constexpr DWORD kReadWaitSlice = 1000;
constexpr DWORD kBackPressureWaitSlice = 10000;

// Waits for the next batch, running the time-out pass each second without one. The batch's
// byte count, or false when the loop must end.
bool ReadBatch(ClientState& client, ULONGLONG* count) {
  OVERLAPPED overlapped = {};
  overlapped.hEvent = client.readEvent;
  ResetEvent(client.readEvent);
  if (!ReadFile(client.device, count, sizeof *count, nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING)
    return false;
  HANDLE events[] = {client.readEvent, client.stopEvent};
  DWORD wait;
  while ((wait = WaitForMultipleObjects(2, events, FALSE, kReadWaitSlice)) == WAIT_TIMEOUT) CheckTimeouts();
  if (wait != WAIT_OBJECT_0 || WaitForSingleObject(client.stopEvent, 0) == WAIT_OBJECT_0) return false;
  DWORD bytes = 0;
  return GetOverlappedResult(client.device, &overlapped, &bytes, FALSE) != FALSE;
}

// Paces the reading of further batches while the workers are behind; false once the client stops.
template <class Queue>
bool WaitBelow(ClientState& client, Queue& queue, std::size_t limit) {
  HANDLE events[] = {queue.JobFinishedEvent(), client.stopEvent};
  while (queue.Load() > limit)
    if (WaitForMultipleObjects(2, events, FALSE, kBackPressureWaitSlice) == WAIT_OBJECT_0 + 1) return false;
  return true;
}

}  // namespace

DWORD IoThread(LPVOID) {
  ClientState& client = Client();
  MarkClientThread();
  SetEvent(client.ioThreadStarted);
  int inboundThreads;
  {
    AutoLock lock(client.globalLock);
    inboundThreads = client.inboundThreads;
  }
  client.inbound.SetDispatching(false);
  client.inbound.Pool().Start(inboundThreads, &client.inbound);
  client.outbound.Pool().Start(1, &client.outbound);

  for (;;) {
    ULONGLONG count = 0;
    if (!ReadBatch(client, &count)) break;
    // Only this thread reads the inbound buffer, between two reads; the device stays open until
    // this thread has ended.
    ULONGLONG length = BatchLength(count, client.inboundLength);
    client.inbound.SetDispatching(true);
    WalkRecordBatch(client.inboundBuffer, length, [](const DriverRecord& header, const BYTE* payload) {
      DispatchDriverRecord(header, payload);
    });
    client.inbound.SetDispatching(false);
    client.outbound.WakeUnlessDispatching();
    client.inbound.WakeUnlessDispatching();
    CheckTimeouts();
    if (!WaitBelow(client, client.inbound, kInboundBackPressure) ||
        !WaitBelow(client, client.outbound, kOutboundBackPressure))
      break;
  }

  CancelIo(client.device);
  client.inbound.Pool().Stop();
  client.outbound.Pool().Stop();
  SetEvent(client.ioThreadEnded);
  return 0;
}

}  // namespace nfapi
