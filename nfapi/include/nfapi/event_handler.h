// The application's side of the filter-driver client: one object receives every event, on the
// client's worker threads, always with the client's own lock released.
#pragma once

#include "nfapi/records.h"

namespace nfapi {

// Pointers and data are valid only during the call. The application keeps the object alive from
// Initialize until Shutdown has returned.
class NF_EventHandler {
 public:
  virtual void ThreadStart() = 0;
  virtual void ThreadEnd() = 0;
  // The record is the client's own copy; it may be changed and goes back to the driver as the answer.
  virtual void TcpConnectRequest(ULONGLONG id, TcpConnInfo* info) = 0;
  virtual void TcpConnected(ULONGLONG id, TcpConnInfo* info) = 0;
  virtual void TcpClosed(ULONGLONG id, TcpConnInfo* info) = 0;
  // A chunk of length 0 ends that direction of the stream; posting it back hands the end on.
  virtual void TcpReceive(ULONGLONG id, const char* data, int length) = 0;
  virtual void TcpSend(ULONGLONG id, const char* data, int length) = 0;
  virtual void TcpCanReceive(ULONGLONG id) = 0;
  virtual void TcpCanSend(ULONGLONG id) = 0;
  virtual void UdpCreated(ULONGLONG id, UdpConnInfo* info) = 0;
  virtual void UdpConnectRequest(ULONGLONG id, UdpConnRequest* request) = 0;
  virtual void UdpClosed(ULONGLONG id, UdpConnInfo* info) = 0;
  // remoteAddress is a 28-byte socket address field; options go back unchanged with the datagram.
  virtual void UdpReceive(ULONGLONG id, const unsigned char* remoteAddress, const char* data, int length,
                          UdpOptions* options) = 0;
  virtual void UdpSend(ULONGLONG id, const unsigned char* remoteAddress, const char* data, int length,
                       UdpOptions* options) = 0;
  virtual void UdpCanReceive(ULONGLONG id) = 0;
  virtual void UdpCanSend(ULONGLONG id) = 0;

 protected:
  ~NF_EventHandler() = default;
};

// Handler of raw IP packets (records 28 and 29), called on the client's I/O thread.
class IpEventHandler {
 public:
  virtual void IpReceive(const char* packet, int length, IpPacketInfo* info) = 0;
  virtual void IpSend(const char* packet, int length, IpPacketInfo* info) = 0;

 protected:
  ~IpEventHandler() = default;
};

}  // namespace nfapi
