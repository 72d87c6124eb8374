// Posting: data and datagrams queued on a context's post lists for the outbound worker, which
// hands them to the driver as the driver asks for them.
#pragma once

#include "nfapi/records.h"

namespace nfapi {

// Code 2 (towards the application) or 3 (towards the network).
ResultCode TcpPost(int code, ULONGLONG id, const char* data, int length);
// Code 10 or 11.
ResultCode UdpPost(int code, ULONGLONG id, const unsigned char* remoteAddress, const char* data, int length,
                   const UdpOptions* options);

// Merge an event into a queue and wake its pool unless a batch is being applied.
void PushInboundEvent(ULONGLONG id, int code);
void PushOutboundEvent(ULONGLONG id, int code);

// The largest datagram a post takes.
constexpr int kMaxPostedDatagram = 131072;

}  // namespace nfapi
