// The state the client keeps per TCP connection and per UDP endpoint: the driver's record, the
// data waiting in each direction, and the flow and end-of-stream flags.
#pragma once

#include "chunk.h"
#include "nfapi/records.h"

namespace nfapi {

// Contexts live on a list in creation order. A job that released the global lock looks its
// context up again by id and serial, since another thread may have freed it meanwhile.
template <class Context>
struct ContextLinks {
  Context* listNext = nullptr;
  Context* listPrev = nullptr;
  ULONGLONG id = 0;
  Context* bucketLink = nullptr;
  ULONGLONG serial = 0;
};

struct TcpContext : ContextLinks<TcpContext> {
  ChunkList receiveList;  // records 2 from the driver, for the handler
  DWORD receiveBytes = 0;
  ChunkList sendList;  // records 3 from the driver, for the handler
  DWORD sendBytes = 0;
  ChunkList receivePostList;  // TcpPostReceive, for the driver
  DWORD receivePostBytes = 0;
  ChunkList sendPostList;  // TcpPostSend, for the driver
  DWORD sendPostBytes = 0;
  bool canSendNotified = false;
  bool canReceiveNotified = false;
  BYTE closeBlock[kCloseBlockSize] = {};
  DWORD lastActivity = 0;
  TcpConnInfo connInfo = {};
  bool flowSuspended = false;
  bool appSuspended = false;
  bool timedOut = false;
  bool filteringDisabled = false;
  bool connected = false;
  bool closed = false;
  bool deferredClose = false;
  bool receiveEndPosted = false;
  bool sendEndPosted = false;
  DWORD ownTimeout = 0;
};

// Byte counts of UDP lists count whole datagram payloads: address, options and data.
struct UdpContext : ContextLinks<UdpContext> {
  ChunkList receiveList;
  DWORD receiveBytes = 0;
  ChunkList sendList;
  DWORD sendBytes = 0;
  ChunkList receivePostList;
  DWORD receivePostBytes = 0;
  ChunkList sendPostList;
  DWORD sendPostBytes = 0;
  BYTE closeBlock[kCloseBlockSize] = {};
  UdpConnInfo connInfo = {};
  UdpConnRequest connectRequest = {};
  bool flowSuspended = false;
  bool appSuspended = false;
  bool filteringDisabled = false;
  bool closed = false;
  bool receivePostInFlight = false;  // a posted inbound datagram went; the next waits for record 12
};

}  // namespace nfapi
