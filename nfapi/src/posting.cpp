/*
 * Queues data and datagrams posted by the application on a context's post lists and pushes an
 * outbound event so that a worker hands them to the driver. It also holds the per-endpoint calls
 * for suspending, aborting and disabling filtering. Most entry points go through WithEndpoint,
 * which takes the global lock and checks the device and the id before the call's own arguments.
 * TcpPost and UdpPost also serve the inbound job, which reposts data straight to the driver once
 * filtering is disabled.
 */
#include "posting.h"

#include <cstring>

#include "chunk.h"
#include "client_state.h"
#include "device.h"
#include "flow_control.h"
#include "nfapi/nfapi.h"
#include "nfapi/socket_address.h"

namespace nfapi {

namespace {
// Posted datagram chunks are rounded up to whole pages, which keeps them to few size classes.
constexpr std::size_t kPostedDatagramAlignment = 4096;

// Runs `act` on the context of the id under the global lock, and returns what it returns:
// kNotInitialized without the control device, kUnknownEndpoint when no context has the id. An
// unknown id is told before anything of the call's own arguments is looked at.
template <class Context, class Act>
ResultCode WithEndpoint(ContextStore<Context>& store, ULONGLONG id, Act act) {
  ClientState& client = Client();
  AutoLock lock(client.globalLock);
  if (client.device == INVALID_HANDLE_VALUE) return kNotInitialized;
  Context* context = store.Find(id);
  if (!context) return kUnknownEndpoint;
  return act(*context);
}
}  // namespace

void PushInboundEvent(ULONGLONG id, int code) { Client().inbound.PushAndWake(id, code); }
void PushOutboundEvent(ULONGLONG id, int code) { Client().outbound.PushAndWake(id, code); }

ResultCode TcpPost(int code, ULONGLONG id, const char* data, int length) {
  ClientState& client = Client();
  return WithEndpoint(client.tcp, id, [&](TcpContext& context) {
    // A zero length with a null pointer passes this check, and TcpAbort relies on that to post an
    // empty send.
    if (length < 0 || (length > 0 && !data)) return kFailure;
    ChunkList* list;
    DWORD* bytes;
    if (code == kTcpReceive) {
      // Clearing the flag lets the inbound job call TcpCanReceive again once this post has
      // drained.
      context.canReceiveNotified = false;
      list = &context.receivePostList;
      bytes = &context.receivePostBytes;
    } else if (code == kTcpSend) {
      context.canSendNotified = false;
      list = &context.sendPostList;
      bytes = &context.sendPostBytes;
    } else {
      return kFailure;
    }
    bool queued = AppendPostedData(client.pool, *list, *bytes, code, id, data, static_cast<DWORD>(length),
                                   client.tcpChunkSize);
    if (!queued) return kFailure;
    // The event bit is the can-receive or can-send code, which makes the outbound job flush this
    // list.
    if (!list->Empty()) PushOutboundEvent(id, code == kTcpReceive ? kTcpCanReceive : kTcpCanSend);
    return kSuccess;
  });
}

ResultCode UdpPost(int code, ULONGLONG id, const unsigned char* remoteAddress, const char* data, int length,
                   const UdpOptions* options) {
  ClientState& client = Client();
  return WithEndpoint(client.udp, id, [&](UdpContext& context) {
    if (!data || !remoteAddress || (code != kUdpReceive && code != kUdpSend) || length < 0 ||
        length > kMaxPostedDatagram)
      return kFailure;
    DWORD optionsLength = options ? options->optionsLength : 0;
    // The sum is worked out in 64 bits so that length plus options cannot wrap. It must leave room
    // for the record header within a 32-bit length.
    ULONGLONG payload = ULONGLONG{kDatagramDataOffset} + static_cast<DWORD>(length) + optionsLength;
    if (payload > 0xFFFFFFFFull - kDriverRecordHeaderSize) return kFailure;
    Chunk* chunk = NewChunk(client.pool, static_cast<DWORD>(payload), code, id, kPostedDatagramAlignment);
    if (!chunk) return kFailure;
    BYTE* at = chunk->Payload();
    // The fixed area is zeroed first because the copied address may be shorter than the area. With
    // no options, the options length that DeliverUdpList reads stays zero.
    std::memset(at, 0, kDatagramDataOffset);
    std::memcpy(at, remoteAddress, AddressLengthShortUnlessIPv6(remoteAddress));
    if (options && optionsLength) {
      // The options header and the options are copied as one block, and the data then starts
      // optionsLength bytes past kDatagramDataOffset.
      std::memcpy(at + kDatagramOptionsOffset, options, kUdpOptionsHeadSize + optionsLength);
    }
    std::memcpy(at + kDatagramDataOffset + optionsLength, data, static_cast<DWORD>(length));
    chunk->record.length = static_cast<DWORD>(payload);

    bool inbound = code == kUdpReceive;
    (inbound ? context.receivePostList : context.sendPostList).PushBack(chunk);
    (inbound ? context.receivePostBytes : context.sendPostBytes) += chunk->record.length;
    // A posted inbound datagram wakes the outbound job only while none is in flight, because the
    // driver's next request pulls the rest. A send always wakes it.
    if (!inbound || !context.receivePostInFlight) PushOutboundEvent(id, inbound ? kUdpCanReceive : kUdpCanSend);
    return kSuccess;
  });
}

ResultCode TcpPostReceive(ULONGLONG id, const char* data, int length) { return TcpPost(kTcpReceive, id, data, length); }
ResultCode TcpPostSend(ULONGLONG id, const char* data, int length) { return TcpPost(kTcpSend, id, data, length); }

ResultCode UdpPostReceive(ULONGLONG id, const unsigned char* remoteAddress, const char* data, int length,
                          const UdpOptions* options) {
  return UdpPost(kUdpReceive, id, remoteAddress, data, length, options);
}
ResultCode UdpPostSend(ULONGLONG id, const unsigned char* remoteAddress, const char* data, int length,
                       const UdpOptions* options) {
  return UdpPost(kUdpSend, id, remoteAddress, data, length, options);
}

namespace {
// The application's hold: a change is stored and told to the driver when its state changes.
template <class Context>
ResultCode SetSuspended(ContextStore<Context>& store, ULONGLONG id, int suspended,
                        ResultCode (*setFlowState)(Context*, bool)) {
  return WithEndpoint(store, id, [&](Context& context) {
    bool wanted = suspended != 0;
    // Repeating the current setting returns success without calling the driver.
    if (wanted == context.appSuspended) return kSuccess;
    context.appSuspended = wanted;
    return setFlowState(&context, wanted);
  });
}
}  // namespace

ResultCode TcpSetSuspended(ULONGLONG id, int suspended) {
  return SetSuspended(Client().tcp, id, suspended, &SetTcpFlowState);
}
ResultCode UdpSetSuspended(ULONGLONG id, int suspended) {
  return SetSuspended(Client().udp, id, suspended, &SetUdpFlowState);
}

ResultCode TcpAbort(ULONGLONG id) {
  ClientState& client = Client();
  AutoLock lock(client.globalLock);
  if (client.device == INVALID_HANDLE_VALUE) return kFailure;
  // Neither result is checked, so success means only that the device was open. The empty send
  // marks the end of the stream before the abort control goes out.
  TcpPost(kTcpSend, id, nullptr, 0);
  IoControl(kIoctlTcpAbort, &id, sizeof id, nullptr, 0);
  return kSuccess;
}

ResultCode TcpDisableFiltering(ULONGLONG id) {
  return WithEndpoint(Client().tcp, id, [](TcpContext& context) {
    DWORD flags = context.connInfo.filteringFlags;
    // Filtering is switched off only for a filtered connection without kKeepFiltering; otherwise
    // nothing changes and the call still succeeds. No record goes to the driver, because the
    // inbound job reposts the data itself.
    if ((flags & kFilter) && !(flags & kKeepFiltering)) context.filteringDisabled = true;
    return kSuccess;
  });
}

ResultCode UdpDisableFiltering(ULONGLONG id) {
  return WithEndpoint(Client().udp, id, [id](UdpContext& context) {
    // A second call succeeds without sending the driver record again.
    if (context.filteringDisabled) return kSuccess;
    context.filteringDisabled = true;
    return SendRecord(kUdpDisableFiltering, id);
  });
}

}  // namespace nfapi
