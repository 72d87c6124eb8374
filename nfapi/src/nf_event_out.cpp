// The outbound job: hands an endpoint's posted data to the driver as the driver asks for it, and
// deletes the context once its close has been seen through.
#include "client_state.h"
#include "context_lifecycle.h"
#include "flow_control.h"
#include "job_context.h"
#include "nf_event.h"
#include "posting.h"
#include "timeouts.h"
#include "win32/synch.h"

namespace nfapi {

namespace {

// Sends the posts that were queued when the flush began; posts after the stream's end are dropped.
// False when the context went away meanwhile.
bool FlushTcpPosts(JobContext<TcpContext>& context, bool receive) {
  ChunkList TcpContext::*list = receive ? &TcpContext::receivePostList : &TcpContext::sendPostList;
  DWORD TcpContext::*bytes = receive ? &TcpContext::receivePostBytes : &TcpContext::sendPostBytes;
  bool TcpContext::*endPosted = receive ? &TcpContext::receiveEndPosted : &TcpContext::sendEndPosted;
  DWORD budget = context.Get()->*bytes;
  context->lastActivity = GetTickCount();
  for (;;) {
    Chunk* chunk = (context.Get()->*list).Front();
    if (!chunk || (budget == 0 && chunk->record.length != 0)) break;
    if (context.Get()->*endPosted) {
      (context.Get()->*list).PopFront();
      Deduct(context.Get()->*bytes, chunk->record.length);
      Deduct(budget, chunk->record.length);
      Client().pool.Free(chunk);
      continue;
    }
    bool end = chunk->record.length == 0;
    auto sent = context.SendFirst(list, bytes, budget);
    if (sent == JobContext<TcpContext>::Send::kGone) return false;
    if (sent == JobContext<TcpContext>::Send::kFailed) break;
    if (end) {
      context.Get()->*endPosted = true;
      if (receive) context->ownTimeout = kReceiveEndTimeout;
    }
  }
  if ((context.Get()->*list).Empty()) PushInboundEvent(context.Id(), receive ? kTcpCanReceive : kTcpCanSend);
  return true;
}

}  // namespace

void NFEventOut::Execute() {
  if (kind == kTcpEndpoint)
    ExecuteTcp();
  else if (kind == kUdpEndpoint)
    ExecuteUdp();
}

void NFEventOut::ExecuteTcp() {
  ClientState& client = Client();
  if (bits & EventBit(kTcpReinject)) SendRecord(kTcpReinject, id);
  AutoLock lock(client.globalLock);
  TcpContext* found = client.tcp.Find(id);
  if (!found) return;
  JobContext<TcpContext> context(client.tcp, found);
  if ((bits & EventBit(kTcpCanReceive)) && !FlushTcpPosts(context, true)) return;
  if ((bits & EventBit(kTcpCanSend)) && !FlushTcpPosts(context, false)) return;
  ResumeCheck(context.Get());
  if (bits & EventBit(kTcpClosed)) DeleteTcpContext(context.Get());
}

void NFEventOut::ExecuteUdp() {
  ClientState& client = Client();
  AutoLock lock(client.globalLock);
  UdpContext* found = client.udp.Find(id);
  if (!found) return;
  JobContext<UdpContext> context(client.udp, found);
  using Send = JobContext<UdpContext>::Send;

  // One posted inbound datagram per driver record 12. The event may come from a post as well,
  // so a datagram goes only while none is in flight. The flag is set before the send, where
  // setting it once the send is done would let a post made during the send push an event that
  // sends the next datagram before the driver has asked; the driver's record 12 clears it.
  if (bits & EventBit(kUdpCanReceive)) {
    if (context->receivePostList.Empty()) {
      context->receivePostInFlight = false;
    } else if (!context->receivePostInFlight) {
      context->receivePostInFlight = true;
      DWORD budget = context->receivePostBytes;
      Send sent = context.SendFirst(&UdpContext::receivePostList, &UdpContext::receivePostBytes, budget);
      if (sent == Send::kGone) return;
      if (sent == Send::kFailed) context->receivePostInFlight = false;
    }
    if (context->receivePostList.Empty()) PushInboundEvent(id, kUdpCanReceive);
  }
  if (bits & EventBit(kUdpCanSend)) {
    DWORD budget = context->sendPostBytes;
    while (budget > 0 && !context->sendPostList.Empty()) {
      Send sent = context.SendFirst(&UdpContext::sendPostList, &UdpContext::sendPostBytes, budget);
      if (sent == Send::kGone) return;
      if (sent == Send::kFailed) break;
    }
    if (context->sendPostList.Empty()) PushInboundEvent(id, kUdpCanSend);
  }
  ResumeCheck(context.Get());
  if (bits & EventBit(kUdpClosed)) DeleteUdpContext(context.Get());
}

}  // namespace nfapi
