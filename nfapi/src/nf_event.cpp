// The inbound job: calls the handler with an endpoint's merged events, in the order the events
// of a connection happen, always with the global lock released.
#include <cstring>

#include "client_state.h"
#include "context_lifecycle.h"
#include "flow_control.h"
#include "job_context.h"
#include "nf_event.h"
#include "nfapi/nfapi.h"
#include "posting.h"

namespace nfapi {

namespace {

// An endpoint with this many posted receive bytes or more gets no TcpCanReceive call from this
// job.
constexpr DWORD kCanReceiveBelow = 262144;

// Hands the chunks that were queued when the walk began to the handler (or straight back to the
// driver once filtering is disabled). An empty chunk still goes when the budget is spent.
bool DeliverTcpList(JobContext<TcpContext>& context, NF_EventHandler* handler, int code,
                    ChunkList TcpContext::*list, DWORD TcpContext::*bytes) {
  // The budget is the byte count at the start, so chunks queued while the lock is out during a
  // handler call wait for the next job. Example: two 100-byte chunks give a budget of 200; a third
  // that arrives mid-walk finds the budget at 0 and stays queued.
  DWORD budget = context.Get()->*bytes;
  for (;;) {
    Chunk* chunk = (context.Get()->*list).Front();
    if (!chunk || (budget == 0 && chunk->record.length != 0)) return true;
    (context.Get()->*list).PopFront();
    Deduct(context.Get()->*bytes, chunk->record.length);
    Deduct(budget, chunk->record.length);
    // Read under the lock, because the call below runs with the lock released and uses this copy.
    bool disabled = context->filteringDisabled;
    const char* data = reinterpret_cast<const char*>(chunk->Payload());
    int length = static_cast<int>(chunk->record.length);
    bool alive = context.Unlocked([&] {
      if (disabled)
        TcpPost(code, chunk->record.endpointId, data, length);
      else if (code == kTcpReceive)
        handler->TcpReceive(context.Id(), data, length);
      else
        handler->TcpSend(context.Id(), data, length);
    });
    // Freed either way, since the chunk is already off the list; on false the context pointer is
    // stale and the walk has to stop.
    Client().pool.Free(chunk);
    if (!alive) return false;
  }
}

bool DeliverUdpList(JobContext<UdpContext>& context, NF_EventHandler* handler, int code,
                    ChunkList UdpContext::*list, DWORD UdpContext::*bytes) {
  DWORD budget = context.Get()->*bytes;
  // Unlike the TCP walk, this stops as soon as the budget is spent, so even a zero-length chunk at
  // that point waits for the next job.
  while (budget > 0) {
    Chunk* chunk = (context.Get()->*list).PopFront();
    if (!chunk) return true;
    Deduct(context.Get()->*bytes, chunk->record.length);
    Deduct(budget, chunk->record.length);
    bool disabled = context->filteringDisabled;
    BYTE* payload = chunk->Payload();
    // The payload holds the remote address, then the options block, whose length is read from
    // kDatagramOptionsLengthOffset, then the data at kDatagramDataOffset plus that length. The
    // data length is whatever is left of the record.
    auto* options = reinterpret_cast<UdpOptions*>(payload + kDatagramOptionsOffset);
    DWORD optionsLength;
    std::memcpy(&optionsLength, payload + kDatagramOptionsLengthOffset, sizeof optionsLength);
    const char* data = reinterpret_cast<const char*>(payload + kDatagramDataOffset + optionsLength);
    int length = static_cast<int>(chunk->record.length - kDatagramDataOffset - optionsLength);
    bool alive = context.Unlocked([&] {
      if (disabled)
        UdpPost(code, context.Id(), payload, data, length, options);
      else if (code == kUdpReceive)
        handler->UdpReceive(context.Id(), payload, data, length, options);
      else
        handler->UdpSend(context.Id(), payload, data, length, options);
    });
    Client().pool.Free(chunk);
    if (!alive) return false;
  }
  return true;
}

}  // namespace

void NFEvent::Execute() {
  if (kind == kTcpEndpoint)
    ExecuteTcp();
  else if (kind == kUdpEndpoint)
    ExecuteUdp();
}

void NFEvent::ExecuteTcp() {
  ClientState& client = Client();
  AutoLock lock(client.globalLock);
  TcpContext* found = client.tcp.Find(id);
  NF_EventHandler* handler = client.handler;
  // A closed context gets no more handler calls, and nothing runs without a handler.
  if (!found || found->closed || !handler) return;
  JobContext<TcpContext> context(client.tcp, found);

  // The bits are handled in a fixed order: connected, connect request, data, can-receive and
  // can-send, then closed. Any handler call after which the context is gone ends the job.
  if (bits & EventBit(kTcpConnected)) {
    TcpConnInfo info = context->connInfo;
    if (!context.Unlocked([&] { handler->TcpConnected(id, &info); })) return;
  }
  if (bits & EventBit(kTcpConnectRequest)) {
    TcpConnInfo info = context->connInfo;
    if (!context.Unlocked([&] { handler->TcpConnectRequest(id, &info); })) return;
    // The handler may change the flags in its copy, and the copy is stored back so later steps use
    // the answer.
    context->connInfo = info;
    // With a deferred answer the job ends here. TcpAnswerConnectRequest later does what the lines
    // below do, and this job's remaining bits are not handled.
    if (info.filteringFlags & kDeferredAnswer) return;
    SendRecord(kTcpConnectRequest, id, &info, sizeof info);
    // Blocked means abort and delete. Without kFilter the context is deleted too, so later events
    // for this id find nothing.
    if (info.filteringFlags & kBlock) {
      TcpAbort(id);
      DeleteTcpContext(context.Get());
      return;
    }
    if (!(info.filteringFlags & kFilter)) {
      DeleteTcpContext(context.Get());
      return;
    }
  }
  if (!DeliverTcpList(context, handler, kTcpReceive, &TcpContext::receiveList, &TcpContext::receiveBytes)) return;
  if (!DeliverTcpList(context, handler, kTcpSend, &TcpContext::sendList, &TcpContext::sendBytes)) return;
  if ((bits & EventBit(kTcpCanReceive)) && context->receivePostBytes < kCanReceiveBelow &&
      !context->canReceiveNotified) {
    // The flag is set before the unlocked call and cleared again by TcpPost, so the handler hears
    // this once for each stretch without new posts, even if another job runs during the call.
    context->canReceiveNotified = true;
    if (!context.Unlocked([&] { handler->TcpCanReceive(id); })) return;
  }
  if ((bits & EventBit(kTcpCanSend)) && context->sendPostList.Empty() && !context->canSendNotified) {
    context->canSendNotified = true;
    if (!context.Unlocked([&] { handler->TcpCanSend(id); })) return;
  }
  ResumeCheck(context.Get());
  // closed is set before the handler call, so any later inbound job for this id stops at the top
  // check. The outbound close event then deletes the context after the handler has returned.
  if ((bits & EventBit(kTcpClosed)) && !context->closed) {
    context->closed = true;
    TcpConnInfo info = context->connInfo;
    if (!context.Unlocked([&] { handler->TcpClosed(id, &info); })) return;
    PushOutboundEvent(id, kTcpClosed);
  }
}

void NFEvent::ExecuteUdp() {
  ClientState& client = Client();
  AutoLock lock(client.globalLock);
  UdpContext* found = client.udp.Find(id);
  NF_EventHandler* handler = client.handler;
  if (!found || found->closed || !handler) return;
  JobContext<UdpContext> context(client.udp, found);

  if (bits & EventBit(kUdpCreated)) {
    UdpConnInfo info = context->connInfo;
    if (!context.Unlocked([&] { handler->UdpCreated(id, &info); })) return;
  }
  if (bits & EventBit(kUdpConnectRequest)) {
    UdpConnRequest request = context->connectRequest;
    if (!context.Unlocked([&] { handler->UdpConnectRequest(id, &request); })) return;
    context->connectRequest = request;
    if (request.filteringFlags & kDeferredAnswer) return;
    SendRecord(kUdpConnectRequest, id, &request, sizeof request);
  }
  if (!DeliverUdpList(context, handler, kUdpReceive, &UdpContext::receiveList, &UdpContext::receiveBytes)) return;
  if (!DeliverUdpList(context, handler, kUdpSend, &UdpContext::sendList, &UdpContext::sendBytes)) return;
  // Unlike TCP there is no notified flag, so this call repeats whenever the bit comes with an
  // empty post list.
  if ((bits & EventBit(kUdpCanReceive)) && context->receivePostList.Empty())
    if (!context.Unlocked([&] { handler->UdpCanReceive(id); })) return;
  if ((bits & EventBit(kUdpCanSend)) && context->sendPostList.Empty())
    if (!context.Unlocked([&] { handler->UdpCanSend(id); })) return;
  ResumeCheck(context.Get());
  if (bits & EventBit(kUdpClosed)) {
    // Marked closed before the call so later inbound jobs stop at the top, and the outbound job
    // deletes the context.
    context->closed = true;
    UdpConnInfo info = context->connInfo;
    if (!context.Unlocked([&] { handler->UdpClosed(id, &info); })) return;
    PushOutboundEvent(id, kUdpClosed);
  }
}

}  // namespace nfapi
