/*
 * Turns each record the I/O thread reads from the driver into context changes and queued endpoint
 * events. DispatchDriverRecord holds the global lock. It drops everything while no handler is set,
 * and it traces and skips payloads too short for their code. Per code it refreshes or creates a
 * TCP or UDP context, stores data chunks from the block pool, or sets flags. It then merges (id,
 * code) into the inbound queue for handler events or the outbound queue for flow notices. Pushes
 * and IP handler calls run with the global lock fully left through AutoUnlock. It also sends IP
 * packets back to the driver.
 */
#include "dispatch.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "chunk.h"
#include "client_state.h"
#include "context_lifecycle.h"
#include "debug_log.h"
#include "device.h"
#include "flow_control.h"
#include "nfapi/nfapi.h"
#include "nfapi/socket_address.h"
#include "record_batch.h"
#include "win32/synch.h"

namespace nfapi {

namespace {

enum class Queue { kInbound, kOutbound };

// The I/O thread pushes without the global lock, and wakes the pools once per batch.
void Push(Queue queue, ULONGLONG id, int code) {
  ClientState& client = Client();
  // The lock is taken back to its old depth on return. Another thread may free a context
  // meanwhile, so every caller makes Push its last step and uses no context pointer after it.
  AutoUnlock unlock(client.globalLock);
  if (queue == Queue::kInbound)
    client.inbound.Push(id, code);
  else
    client.outbound.Push(id, code);
}

// A close record keeps exactly 16 bytes as the close block; the close is reported in any case.
template <class Context>
void KeepCloseBlock(ContextStore<Context>& store, const DriverRecord& header, const BYTE* payload) {
  Context* context = store.Find(header.endpointId);
  // A missing context or a payload of another length leaves any close block untouched.
  if (context && header.length == sizeof context->closeBlock)
    std::memcpy(context->closeBlock, payload, sizeof context->closeBlock);
  Push(Queue::kInbound, header.endpointId, header.code);
}

void ApplyTcpConnected(ULONGLONG id, const BYTE* payload) {
  ClientState& client = Client();
  TcpConnInfo info;
  // The record is copied out rather than cast, since the payload need not be aligned; its size was
  // checked before dispatch.
  std::memcpy(&info, payload, sizeof info);
  TcpContext* context = client.tcp.Find(id);
  // A known id gets its record refreshed and an unknown one gets a new context. If creation fails,
  // the record is dropped with no event.
  if (context)
    context->connInfo = info;
  else if (!(context = CreateTcpContext(id, &info)))
    return;
  context->connected = true;
  // The driver fills in the local address after the header of the question. An answer too
  // short for a whole address of its family is not taken at all: part of one spliced over the
  // record's would name an address that neither side has.
  BYTE question[kDriverRecordHeaderSize + kSocketAddressSize] = {};
  BYTE answer[sizeof question] = {};
  // The question's header names the record code and endpoint id, so the driver knows which
  // connection to answer for.
  DriverRecord header{kTcpConnected, id, kSocketAddressSize};
  std::memcpy(question, &header, sizeof header);
  DWORD returned = 0;
  const BYTE* address = answer + kDriverRecordHeaderSize;
  if (IoControl(kIoctlTcpLocalAddress, question, sizeof question, answer, sizeof answer, &returned) &&
      returned > kDriverRecordHeaderSize) {
    // The answered bytes are capped at the buffer. For example, if 8 bytes are answered and the
    // family needs 16, nothing is copied and the address from the record stays.
    DWORD answered = std::min<DWORD>(returned, sizeof answer) - kDriverRecordHeaderSize;
    DWORD whole = static_cast<DWORD>(AddressLengthShortUnlessIPv6(address));
    if (answered >= whole) {
      // The whole slot is zeroed first so that bytes past a shorter address do not keep an earlier
      // address's bytes.
      std::memset(context->connInfo.localAddress, 0, kSocketAddressSize);
      std::memcpy(context->connInfo.localAddress, address, whole);
    }
  }
  Push(Queue::kInbound, id, kTcpConnected);
}

void ApplyTcpData(const DriverRecord& header, const BYTE* payload) {
  ClientState& client = Client();
  TcpContext* context = client.tcp.Find(header.endpointId);
  if (!context) return;
  context->lastActivity = GetTickCount();
  bool receive = header.code == kTcpReceive;
  // When AppendDriverData returns false, neither the suspend check nor the event happens.
  if (!AppendDriverData(client.pool, receive ? context->receiveList : context->sendList,
                        receive ? context->receiveBytes : context->sendBytes, header, payload))
    return;
  // The suspend check sees byte counts that already include this record.
  SuspendCheck(context);
  Push(Queue::kInbound, header.endpointId, header.code);
}

void ApplyDatagram(const DriverRecord& header, const BYTE* payload) {
  ClientState& client = Client();
  UdpContext* context = client.udp.Find(header.endpointId);
  if (!context) {
    // A datagram of an endpoint the client has not heard of makes the endpoint.
    UdpConnInfo info = {};
    // The address family is copied from the payload's first bytes; every other field of the new
    // endpoint's record stays zero.
    std::memcpy(&info.addressFamily, payload, sizeof info.addressFamily);
    if (!(context = CreateUdpContext(header.endpointId, &info))) return;
  }
  Chunk* chunk = NewDatagramChunk(client.pool, header, payload);
  if (!chunk) return;
  bool receive = header.code == kUdpReceive;
  (receive ? context->receiveList : context->sendList).PushBack(chunk);
  (receive ? context->receiveBytes : context->sendBytes) += header.length;
  SuspendCheck(context);
  Push(Queue::kInbound, header.endpointId, header.code);
}

void ApplyIpPacket(const DriverRecord& header, const BYTE* payload) {
  ClientState& client = Client();
  // The handler is read while the lock is still held. The lock is then left, so the handler or
  // IpPost runs without it, and SendRecord takes only the writer lock.
  IpEventHandler* handler = client.ipHandler;
  IpPacketInfo info;
  std::memcpy(&info, payload, sizeof info);
  const char* packet = reinterpret_cast<const char*>(payload + kIpPacketInfoSize);
  int length = static_cast<int>(header.length - kIpPacketInfoSize);
  AutoUnlock unlock(client.globalLock);
  // Without an IP handler, each packet goes straight back to the driver in the direction it came.
  if (!handler)
    IpPost(header.code, packet, length, &info);
  else if (header.code == kIpReceive)
    handler->IpReceive(packet, length, &info);
  else
    handler->IpSend(packet, length, &info);
}

// The driver believes such a record delivered: without this line nothing would show it went.
void TraceSkippedRecord(const DriverRecord& header, const char* fault) {
  // A longer line is cut to 159 characters by snprintf.
  char text[160];
  std::snprintf(text, sizeof text, "skipped driver record: code %d, id %" PRIu64 ", %u payload bytes: %s",
                header.code, static_cast<std::uint64_t>(header.endpointId), static_cast<unsigned>(header.length),
                fault);
  DebugLog(text);
}

}  // namespace

void DispatchDriverRecord(const DriverRecord& header, const BYTE* payload) {
  ClientState& client = Client();
  AutoLock lock(client.globalLock);
  // Without a handler, records are dropped entirely, even ones that would create contexts.
  if (!client.handler) return;
  // The trace and the return happen in one step; nothing of the record is applied.
  if (const char* fault = RecordSizeFault(header, payload)) return TraceSkippedRecord(header, fault);
  ULONGLONG id = header.endpointId;
  switch (header.code) {
    case kTcpConnected:
      ApplyTcpConnected(id, payload);
      break;
    case kTcpClosed:
      KeepCloseBlock(client.tcp, header, payload);
      break;
    case kTcpReceive:
    case kTcpSend:
      ApplyTcpData(header, payload);
      break;
    case kTcpCanReceive:
    case kTcpCanSend:
    case kUdpCanSend:
    case kTcpReinject:
      // Flow notices go to the outbound queue, unlike data and lifecycle events, which go to
      // inbound.
      Push(Queue::kOutbound, id, header.code);
      break;
    case kUdpCanReceive:
      // The driver took the datagram in flight and can take the next.
      if (UdpContext* context = client.udp.Find(id)) context->receivePostInFlight = false;
      Push(Queue::kOutbound, id, header.code);
      break;
    case kUdpCreated: {
      UdpConnInfo info;
      std::memcpy(&info, payload, sizeof info);
      // An id that is already known keeps its context.
      if (!client.udp.Find(id) && !CreateUdpContext(id, &info)) return;
      Push(Queue::kInbound, id, header.code);
      break;
    }
    case kUdpClosed:
      KeepCloseBlock(client.udp, header, payload);
      break;
    case kUdpReceive:
    case kUdpSend:
      ApplyDatagram(header, payload);
      break;
    case kTcpConnectRequest: {
      TcpConnInfo info;
      std::memcpy(&info, payload, sizeof info);
      // A connect request for an unknown id creates the context; if that fails, no event is
      // pushed.
      if (!client.tcp.Find(id) && !CreateTcpContext(id, &info)) return;
      Push(Queue::kInbound, id, header.code);
      break;
    }
    case kUdpConnectRequest:
      // The request is stored only for a known endpoint, but the event is pushed either way.
      if (UdpContext* context = client.udp.Find(id))
        std::memcpy(&context->connectRequest, payload, sizeof context->connectRequest);
      Push(Queue::kInbound, id, header.code);
      break;
    case kTcpDeferredClose:
      // This only sets the flag; no event is queued for it.
      if (TcpContext* context = client.tcp.Find(id)) context->deferredClose = true;
      break;
    case kIpReceive:
    case kIpSend:
      ApplyIpPacket(header, payload);
      break;
    default:
      break;
  }
}

ResultCode IpPost(int code, const char* packet, int length, const IpPacketInfo* info) {
  // Missing info, a negative length, or a nonzero length without a buffer fails. Length 0 with no
  // packet sends the info alone.
  if (!info || length < 0 || (length > 0 && !packet)) return kFailure;
  // When the low bit of that byte of the info is set, nothing is sent and success is returned.
  if (reinterpret_cast<const BYTE*>(info)[kIpPacketInfoNoReturnByte] & 0x1) return kSuccess;
  // IP records carry endpoint id 0. The info and the packet go as the two pieces, so they are
  // never joined in a buffer of their own.
  return SendRecord(code, 0, info, kIpPacketInfoSize, packet, static_cast<DWORD>(length));
}

ResultCode IpPostReceive(const char* packet, int length, const IpPacketInfo* info) {
  return IpPost(kIpReceive, packet, length, info);
}
ResultCode IpPostSend(const char* packet, int length, const IpPacketInfo* info) {
  return IpPost(kIpSend, packet, length, info);
}

void SetIpEventHandler(IpEventHandler* handler) {
  // The handler is set under the same lock that ApplyIpPacket reads it under.
  AutoLock lock(Client().globalLock);
  Client().ipHandler = handler;
}

}  // namespace nfapi
