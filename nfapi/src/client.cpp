// Starting and stopping the client: the device, the shared buffers, the contexts and the I/O
// thread, which owns the worker pools.
#include "client_state.h"
#include "debug_log.h"
#include "device.h"
#include "driver_service.h"
#include "io_thread.h"
#include "nfapi/nfapi.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/synch.h"
#include "win32/threads.h"

namespace nfapi {

namespace {
constexpr DWORD kLargeTcpChunkSize = 131072;
// How often a stop cancels the device's pending requests while it waits.
constexpr DWORD kCancelPassMs = 20;

// A driver that stopped answering would hold the I/O thread, a worker, or a thread that keeps
// the global lock across its request, and the stop with them: while the stop waits for one of
// them, it cancels every request pending on the device, again at each pass.
void CancelPendingRequests(HANDLE device) {
  if (device != INVALID_HANDLE_VALUE) CancelIoEx(device, nullptr);
}

void EnterCancelling(CriticalSection& lock, HANDLE device) {
  while (!lock.TryEnter()) {
    CancelPendingRequests(device);
    Sleep(kCancelPassMs);
  }
}

void WaitCancelling(HANDLE ended, HANDLE device) {
  while (WaitForSingleObject(ended, kCancelPassMs) == WAIT_TIMEOUT) CancelPendingRequests(device);
}
}  // namespace

ResultCode Initialize(const char* driverName, NF_EventHandler* handler) {
  ClientState& client = Client();
  if (IsClientThread()) {
    // A handler slot can only run while the client does; waiting for the set-up here could never end.
    AutoLock lock(client.globalLock);
    return client.initialised ? kSuccess : kFailure;
  }
  AutoLock lifecycle(client.lifecycleLock);
  AutoLock lock(client.globalLock);
  if (client.initialised) return kSuccess;
  if (!driverName) return kFailure;
  ResetEvent(client.stopEvent);
  ResetEvent(client.ioThreadStarted);
  ResetEvent(client.ioThreadEnded);
  client.deviceLost = false;

  PrepareTcpipRegistry(true);
  HANDLE device = OpenDevice(driverName);
  if (device == INVALID_HANDLE_VALUE) return kFailure;
  {
    AutoLock writer(client.writerLock);
    client.device = device;
  }
  DWORD type = 0;
  client.tcpChunkSize = kDefaultTcpChunkSize;
  if (QueryDriverType(device, &type) && (type == 1 || type == 2)) client.tcpChunkSize = kLargeTcpChunkSize;
  if (!MapSharedBuffers()) {
    CloseDevice();
    return kFailure;
  }

  client.tcp.Open();
  client.udp.Open();
  client.initialised = true;
  if (!handler || !client.tcp.IsOpen() || !client.udp.IsOpen()) {
    Shutdown();
    return kFailure;
  }
  client.handler = handler;
  client.ioThread = CreateThread(nullptr, 0, &IoThread, nullptr, 0, nullptr);
  if (!client.ioThread) {
    Shutdown();
    return kFailure;
  }
  WaitForSingleObject(client.ioThreadStarted, INFINITE);
  return kSuccess;
}

void Shutdown() {
  if (IsClientThread()) {
    DebugLog("Shutdown called on one of the client's own threads; refused");
    return;
  }
  ClientState& client = Client();
  AutoLock lifecycle(client.lifecycleLock);
  SetEvent(client.stopEvent);
  // The device changes only under the lifecycle lock, which this call holds.
  const HANDLE device = client.device;
  HANDLE thread;
  {
    EnterCancelling(client.globalLock, device);
    AutoLock lock(client.globalLock, std::adopt_lock);
    thread = client.ioThread;
    client.ioThread = nullptr;
  }
  if (thread) {
    // The I/O thread stops both pools before it ends: no handler call runs after this wait.
    WaitCancelling(client.ioThreadEnded, device);
    CloseHandle(thread);
  }
  // Events still pending belong to this session's endpoints; the next one starts from nothing.
  client.inbound.Clear();
  client.outbound.Clear();

  EnterCancelling(client.globalLock, device);
  AutoLock lock(client.globalLock, std::adopt_lock);
  client.handler = nullptr;
  client.deviceLost = false;
  CloseDevice();
  if (client.initialised) {
    client.initialised = false;
    client.tcp.Close(client.pool);
    client.udp.Close(client.pool);
    client.pool.Destroy();
  }
}

bool DriverLost() { return Client().deviceLost; }

void SetOptions(int inboundThreads, DWORD optionBits) {
  ClientState& client = Client();
  AutoLock lock(client.globalLock);
  client.inboundThreads = inboundThreads;
  client.options = optionBits;
}

}  // namespace nfapi
