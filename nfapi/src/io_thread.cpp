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

// The read in flight: it lives as long as the thread, since a read cut short by the stop event
// completes only when it is cancelled after the loop.
struct BatchRead {
  OVERLAPPED overlapped = {};
  ULONGLONG count = 0;
  bool pending = false;
};

// Waits for the next batch, running the time-out pass each second without one; false when the
// loop must end. A read that completes with fewer than 8 bytes brings no batch: its count is 0.
bool ReadBatch(ClientState& client, BatchRead& read) {
  read.overlapped = OVERLAPPED{};
  read.count = 0;
  read.overlapped.hEvent = client.readEvent;
  ResetEvent(client.readEvent);
  if (!ReadFile(client.device, &read.count, sizeof read.count, nullptr, &read.overlapped) &&
      GetLastError() != ERROR_IO_PENDING)
    return false;
  read.pending = true;
  HANDLE events[] = {client.readEvent, client.stopEvent};
  DWORD wait;
  while ((wait = WaitForMultipleObjects(2, events, FALSE, kReadWaitSlice)) == WAIT_TIMEOUT) CheckTimeouts();
  if (wait != WAIT_OBJECT_0 || WaitForSingleObject(client.stopEvent, 0) == WAIT_OBJECT_0) return false;
  read.pending = false;
  DWORD bytes = 0;
  if (!GetOverlappedResult(client.device, &read.overlapped, &bytes, FALSE)) return false;
  if (bytes < sizeof read.count) read.count = 0;
  return true;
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

void ApplyRecordBatch(ClientState& client, ULONGLONG count) {
  ULONGLONG length = BatchLength(count, client.inboundLength);
  client.inbound.SetDispatching(true);
  WalkRecordBatch(client.inboundBuffer, length, [](const DriverRecord& header, const BYTE* payload) {
    DispatchDriverRecord(header, payload);
  });
  client.inbound.SetDispatching(false);
  client.outbound.WakeUnlessDispatching();
  client.inbound.WakeUnlessDispatching();
}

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

  BatchRead read;
  for (;;) {
    if (!ReadBatch(client, read)) break;
    // The device stays open until this thread has ended.
    ApplyRecordBatch(client, read.count);
    CheckTimeouts();
    if (!WaitBelow(client, client.inbound, kInboundBackPressure) ||
        !WaitBelow(client, client.outbound, kOutboundBackPressure))
      break;
  }

  CancelIo(client.device);
  if (read.pending) {
    DWORD bytes = 0;
    GetOverlappedResult(client.device, &read.overlapped, &bytes, TRUE);
  }
  client.inbound.Pool().Stop();
  client.outbound.Pool().Stop();
  // Only a stop ends the loop with the stop event set; otherwise the driver went away.
  if (WaitForSingleObject(client.stopEvent, 0) != WAIT_OBJECT_0) client.deviceLost = true;
  SetEvent(client.ioThreadEnded);
  return 0;
}

}  // namespace nfapi
