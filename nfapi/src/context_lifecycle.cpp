/*
 * Adds record copying and timestamps to the context stores, and hands the client's block pool to
 * deletion so the chunks of a context's lists go back to it.
 */
#include "context_lifecycle.h"

#include "client_state.h"
#include "win32/synch.h"

namespace nfapi {

TcpContext* CreateTcpContext(ULONGLONG id, const TcpConnInfo* info) {
  TcpContext* context = Client().tcp.Create(id);
  if (!context) return nullptr;
  context->connInfo = *info;
  // Only TCP contexts keep an activity time; it starts at creation.
  context->lastActivity = GetTickCount();
  return context;
}

UdpContext* CreateUdpContext(ULONGLONG id, const UdpConnInfo* info) {
  UdpContext* context = Client().udp.Create(id);
  // A failed creation copies nothing and leaves the caller to drop the record.
  if (!context) return nullptr;
  context->connInfo = *info;
  return context;
}

void DeleteTcpContext(TcpContext* context) { Client().tcp.Delete(context, Client().pool); }
void DeleteUdpContext(UdpContext* context) { Client().udp.Delete(context, Client().pool); }

}  // namespace nfapi
