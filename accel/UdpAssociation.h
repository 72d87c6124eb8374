// The records of the UDP relay proxy: one association per game endpoint, its queued datagrams,
// and one record per overlapped operation.
#pragma once

#include <winsock2.h>

#include <deque>
#include <string>
#include <vector>

#include "Socks5Handshake.h"
#include "nfapi/records.h"

namespace UdpProxy {

struct QueuedDatagram {
  BYTE destination[nfapi::kSocketAddressSize] = {};
  int destinationLength = 0;
  std::string payload;
  // GetTickCount when it was queued.
  DWORD queuedAt = 0;
};

enum AssociationState {
  kConnecting = 0,
  // Connected to the SOCKS5 server; the handshake runs.
  kSettingUp = 1,
  kReady = 2,
  // The control connection of an association that was ready has ended, and with it the
  // server's relay: the next datagram associates again.
  kControlLost = 3,
};

struct UdpAssociation {
  SOCKET controlSocket = INVALID_SOCKET;
  SOCKET udpSocket = INVALID_SOCKET;
  int state = kConnecting;
  BYTE relayAddress[nfapi::kSocketAddressSize] = {};
  int relayAddressLength = 0;
  std::string user;
  std::string password;
  std::deque<QueuedDatagram> queue;
  bool receiveStarted = false;
  // It was ready once: an end of its control connection no longer counts as a refusal.
  bool wasReady = false;
  // GetTickCount of the last control connection begun, which paces associating again and
  // bounds its set-up.
  DWORD associatedAt = 0;
  Socks5::Handshake handshake;
};

enum RelayOperationKind {
  kControlConnect = 0,
  kControlSend = 1,
  kControlReceive = 2,
  kDatagramSend = 3,
  kDatagramReceive = 4,
};

// Why an operation came through the completion path with 0 bytes without any I/O: it failed
// when issued. Such an operation is neither an empty datagram nor an end of the control stream.
enum PostedFailure { kNotPosted = 0, kSendFailed = 1, kReceiveFailed = 2 };

struct RelayOperation {
  RelayOperation(ULONGLONG endpointId, int kind, size_t bufferSize = 0)
      : endpointId(endpointId), kind(kind), buffer(bufferSize) {}

  // First, so that the OVERLAPPED pointer of a completion is the operation.
  OVERLAPPED overlapped{};
  ULONGLONG endpointId;
  int kind;
  BYTE fromAddress[nfapi::kSocketAddressSize] = {};
  int fromAddressLength = nfapi::kSocketAddressSize;
  std::vector<char> buffer;
  int postedFailure = kNotPosted;
};

}  // namespace UdpProxy
