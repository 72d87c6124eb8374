/*
 * Runs the periodic TCP pass under the global lock at most once per kTimeoutPassInterval, and sets
 * the client-wide TCP time-out. Tick differences are unsigned, so they stay right when
 * GetTickCount wraps: a last pass at 0xFFFFF000 and a now of 0x1000 give 0x2000, still too soon.
 */
#include "timeouts.h"

#include "client_state.h"
#include "device.h"
#include "nfapi/nfapi.h"
#include "posting.h"
#include "win32/synch.h"

namespace nfapi {

void CheckTimeouts() {
  DWORD now = GetTickCount();
  ClientState& client = Client();
  AutoLock lock(client.globalLock);
  if (now - client.lastTimeoutPass < kTimeoutPassInterval) return;
  client.lastTimeoutPass = now;
  for (TcpContext* context = client.tcp.First(); context; context = context->listNext) {
    // Connections already marked timed out are skipped, so each one is aborted at most once.
    if (!context->connected || !(context->connInfo.filteringFlags & kFilter) || context->timedOut) continue;
    DWORD idle = now - context->lastActivity;
    // The empty kTcpReceive post ends the inbound stream only once no receive data is queued in
    // either direction; clearing the flag first keeps it to one post.
    if (context->deferredClose && context->receivePostBytes == 0 && context->receiveBytes == 0 &&
        idle > kDeferredCloseIdle) {
      context->deferredClose = false;
      TcpPost(kTcpReceive, context->id, nullptr, 0);
      continue;
    }
    // A zero time-out, own or global, means none; either one passing is enough to abort.
    bool ownExpired = context->ownTimeout && idle > context->ownTimeout;
    bool globalExpired = client.tcpTimeout && idle > client.tcpTimeout;
    if (ownExpired || globalExpired) {
      if (client.device != INVALID_HANDLE_VALUE) {
        TcpPost(kTcpSend, context->id, nullptr, 0);
        ULONGLONG id = context->id;
        IoControl(kIoctlTcpAbort, &id, sizeof id, nullptr, 0);
      }
      // Marked even when the device is closed and nothing was sent, so later passes skip the
      // connection.
      context->timedOut = true;
    }
  }
}

DWORD SetTcpTimeout(DWORD milliseconds) {
  ClientState& client = Client();
  AutoLock lock(client.globalLock);
  DWORD previous = client.tcpTimeout;
  client.tcpTimeout = milliseconds;
  return previous;
}

}  // namespace nfapi
