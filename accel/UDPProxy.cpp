#include "UDPProxy.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>

#include "AutoLock.h"
#include "ExtensionFunction.h"
#include "IssuedOrPending.h"
#include "Socks5Messages.h"
#include "app/TraceLog.h"

namespace UdpProxy {

namespace {

constexpr size_t kReceiveSize = 65536;
// Datagrams waiting for an association: beyond this many the oldest are dropped, and so is one
// that came longer than the age bound (milliseconds) before the newest. A game sends on whether
// or not the server answers, and the oldest are the first a game has given up on anyway; a lone
// request keeps its place however long the set-up takes.
constexpr size_t kQueueLimit = 256;
constexpr DWORD kQueueAge = 1000;
// An association whose relay ended associates again at most this often.
constexpr DWORD kAssociateInterval = 1000;

void CloseControl(SOCKET& socket) {
  if (socket == INVALID_SOCKET) return;
  shutdown(socket, SD_BOTH);
  closesocket(socket);
  socket = INVALID_SOCKET;
}

// Family, port and IPv4 address: the part of two IPv4 socket addresses that names the peer.
bool SameIPv4Peer(const BYTE* a, const BYTE* b) { return std::memcmp(a, b, 8) == 0; }

void Enqueue(std::deque<QueuedDatagram>& queue, const char* data, int length, const BYTE* destination,
             int destinationLength) {
  DWORD now = GetTickCount();
  while (!queue.empty() && (queue.size() >= kQueueLimit || now - queue.front().queuedAt > kQueueAge))
    queue.pop_front();
  QueuedDatagram datagram;
  int copied = std::clamp(destinationLength, 0, static_cast<int>(sizeof datagram.destination));
  std::memcpy(datagram.destination, destination, copied);
  datagram.destinationLength = destinationLength;
  datagram.payload.assign(data, static_cast<size_t>(length));
  datagram.queuedAt = now;
  queue.push_back(std::move(datagram));
}

}  // namespace

UDPProxy::UDPProxy() { InitializeCriticalSection(&m_lock); }

UDPProxy::~UDPProxy() { DeleteCriticalSection(&m_lock); }

bool UDPProxy::StartProxy(UDPProxyHandler* handler, const BYTE* proxyAddress, int proxyAddressLength,
                          const char* user, const char* password) {
  SOCKET probe = socket(AF_INET, SOCK_STREAM, 0);
  if (probe == INVALID_SOCKET) return false;
  bool found = FetchExtensionFunction(probe, WSAID_CONNECTEX, m_connectEx);
  closesocket(probe);
  if (!found || !m_service.StartService(this)) return false;
  AutoLock lock(&m_lock);
  m_relayHandler = handler;
  int length = std::clamp(proxyAddressLength, 0, static_cast<int>(sizeof m_proxyAddress));
  std::memset(m_proxyAddress, 0, sizeof m_proxyAddress);
  std::memcpy(m_proxyAddress, proxyAddress, length);
  m_proxyAddressLength = length;
  if (user) m_proxyUser = user;
  if (password) m_proxyPassword = password;
  return true;
}

void UDPProxy::StopProxy() {
  m_service.StopService();
  AutoLock lock(&m_lock);
  // The port is closed, so what closing the sockets cancels completes into nothing, and the
  // layer touches none of the operations' memory once closesocket has returned.
  for (auto& entry : m_associations) CloseAssociation(entry.second);
  m_associations.clear();
  for (RelayOperation* operation : m_operations) delete operation;
  m_operations.clear();
  m_unrelayed.clear();
  m_hasUnrelayed = false;
}

RelayOperation* UDPProxy::NewOperation(ULONGLONG endpointId, int kind, size_t bufferSize) {
  auto* operation = new RelayOperation(endpointId, kind, bufferSize);
  AutoLock lock(&m_lock);
  m_operations.insert(operation);
  return operation;
}

void UDPProxy::FreeOperation(RelayOperation* operation) {
  AutoLock lock(&m_lock);
  if (m_operations.erase(operation)) delete operation;
}

void UDPProxy::PostFailure(RelayOperation* operation, SOCKET socket, int kind, int failure) {
  operation->kind = kind;
  operation->postedFailure = failure;
  if (!m_service.PostCompletion(socket, &operation->overlapped)) FreeOperation(operation);
}

UdpAssociation* UDPProxy::Find(ULONGLONG endpointId) {
  auto found = m_associations.find(endpointId);
  return found == m_associations.end() ? nullptr : found->second;
}

void UDPProxy::CloseAssociation(UdpAssociation* association) {
  CloseControl(association->controlSocket);
  if (association->udpSocket != INVALID_SOCKET) closesocket(association->udpSocket);
  delete association;
}

bool UDPProxy::CreateAssociation(ULONGLONG endpointId) {
  SOCKET control = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  SOCKET udp = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  if (control == INVALID_SOCKET || udp == INVALID_SOCKET) {
    if (control != INVALID_SOCKET) closesocket(control);
    if (udp != INVALID_SOCKET) closesocket(udp);
    return false;
  }
  AutoLock lock(&m_lock);
  if (UdpAssociation* earlier = Find(endpointId)) CloseAssociation(earlier);
  auto* association = new UdpAssociation;
  association->controlSocket = control;
  association->udpSocket = udp;
  association->user = m_proxyUser;
  association->password = m_proxyPassword;
  m_associations[endpointId] = association;
  if (m_service.AddSocket(control) && m_service.AddSocket(udp) && StartControl(endpointId, *association))
    return true;
  m_associations.erase(endpointId);
  CloseAssociation(association);
  return false;
}

// With m_lock held.
bool UDPProxy::StartControl(ULONGLONG endpointId, UdpAssociation& association) {
  association.state = kConnecting;
  association.associatedAt = GetTickCount();
  RelayOperation* operation = NewOperation(endpointId, kControlConnect);
  sockaddr_in any{};
  any.sin_family = AF_INET;
  bind(association.controlSocket, reinterpret_cast<sockaddr*>(&any), sizeof any);
  if (m_connectEx(association.controlSocket, reinterpret_cast<const sockaddr*>(m_proxyAddress),
                  m_proxyAddressLength, nullptr, 0, nullptr, &operation->overlapped) ||
      WSAGetLastError() == ERROR_IO_PENDING)
    return true;
  FreeOperation(operation);
  return false;
}

// With m_lock held: a new control connection for an association whose relay ended. The UDP
// socket stays, with its receive loop.
void UDPProxy::AssociateAgain(ULONGLONG endpointId, UdpAssociation& association) {
  association.associatedAt = GetTickCount();
  SOCKET control = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  if (control == INVALID_SOCKET) return;
  association.controlSocket = control;
  if (m_service.AddSocket(control) && StartControl(endpointId, association)) return;
  CloseControl(association.controlSocket);
  association.state = kControlLost;
}

// With m_lock held. The end of the control connection ends the server's relay with it.
void UDPProxy::ControlEnded(ULONGLONG endpointId, UdpAssociation& association) {
  if (!association.wasReady) {
    // Refused, or gone before it was ready: without an association the controller passes the
    // endpoint's datagrams on unchanged, and so go those that waited for it.
    CTraceLog::GetInstance()->Trace(TRACE_WARNING, "UDP关联失败 端点:%llu，%zu个排队数据报及以后的数据报直接发送",
                                    static_cast<unsigned long long>(endpointId), association.queue.size());
    for (QueuedDatagram& datagram : association.queue) m_unrelayed.emplace_back(endpointId, std::move(datagram));
    m_hasUnrelayed = !m_unrelayed.empty();
    m_associations.erase(endpointId);
    CloseAssociation(&association);
    return;
  }
  CloseControl(association.controlSocket);
  association.state = kControlLost;
}

bool UDPProxy::SendControl(ULONGLONG endpointId, UdpAssociation& association, const std::string& message) {
  RelayOperation* operation = NewOperation(endpointId, kControlSend, message.size());
  std::memcpy(operation->buffer.data(), message.data(), message.size());
  WSABUF buffer{static_cast<ULONG>(message.size()), operation->buffer.data()};
  DWORD sent = 0;
  if (IssuedOrPending(
          WSASend(association.controlSocket, &buffer, 1, &sent, 0, &operation->overlapped, nullptr)))
    return true;
  PostFailure(operation, association.controlSocket, kControlReceive, kSendFailed);
  return false;
}

void UDPProxy::ReceiveControl(RelayOperation* operation, SOCKET socket) {
  std::memset(&operation->overlapped, 0, sizeof operation->overlapped);
  WSABUF buffer{static_cast<ULONG>(operation->buffer.size()), operation->buffer.data()};
  DWORD received = 0, flags = 0;
  if (!IssuedOrPending(WSARecv(socket, &buffer, 1, &received, &flags, &operation->overlapped, nullptr)))
    PostFailure(operation, socket, kControlReceive, kReceiveFailed);
}

void UDPProxy::OnComplete(ULONG_PTR key, DWORD bytes, OVERLAPPED* overlapped, DWORD error) {
  auto* operation = reinterpret_cast<RelayOperation*>(overlapped);
  switch (operation->kind) {
    case kControlConnect:
      OnControlConnected(key, operation, error);
      break;
    case kControlReceive:
      OnControlData(key, bytes, operation, error);
      break;
    case kDatagramReceive:
      OnDatagram(key, bytes, operation, error);
      break;
    default:  // sends
      FreeOperation(operation);
      break;
  }
  DeliverUnrelayed();
}

void UDPProxy::DeliverUnrelayed() {
  if (!m_hasUnrelayed.load()) return;
  std::vector<std::pair<ULONGLONG, QueuedDatagram>> unrelayed;
  UDPProxyHandler* handler = nullptr;
  {
    AutoLock lock(&m_lock);
    unrelayed.swap(m_unrelayed);
    m_hasUnrelayed = false;
    handler = m_relayHandler;
  }
  if (!handler) return;
  for (const auto& [endpointId, datagram] : unrelayed)
    handler->OnUnrelayedDatagram(endpointId, datagram.payload.data(), static_cast<int>(datagram.payload.size()),
                                 datagram.destination, datagram.destinationLength);
}

void UDPProxy::OnControlConnected(ULONG_PTR key, RelayOperation* operation, DWORD error) {
  AutoLock lock(&m_lock);
  UdpAssociation* association = Find(operation->endpointId);
  ULONGLONG endpointId = operation->endpointId;
  FreeOperation(operation);
  // Gone, or a control connection that was since replaced.
  if (!association || association->controlSocket != static_cast<SOCKET>(key)) return;
  if (error != 0) {
    ControlEnded(endpointId, *association);
    return;
  }
  BOOL on = TRUE;
  setsockopt(association->controlSocket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  setsockopt(association->controlSocket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
  association->state = kSettingUp;
  std::string greeting = association->handshake.Begin(association->user, association->password,
                                                      Socks5::AssociateRequest());
  if (!SendControl(endpointId, *association, greeting)) {
    ControlEnded(endpointId, *association);
    return;
  }
  ReceiveControl(NewOperation(endpointId, kControlReceive, kReceiveSize), association->controlSocket);
}

void UDPProxy::OnControlData(ULONG_PTR key, DWORD bytes, RelayOperation* operation, DWORD error) {
  AutoLock lock(&m_lock);
  ULONGLONG endpointId = operation->endpointId;
  UdpAssociation* association = Find(endpointId);
  bool current = association && association->controlSocket == static_cast<SOCKET>(key);
  // A control send that failed when issued is freed here; its association learns of the failure
  // where the send was made.
  if (!current || operation->postedFailure == kSendFailed) {
    FreeOperation(operation);
    return;
  }
  if (bytes == 0 || error != 0 || operation->postedFailure == kReceiveFailed) {
    FreeOperation(operation);
    ControlEnded(endpointId, *association);
    return;
  }
  if (!OnSetupData(endpointId, *association, operation->buffer.data(), bytes)) {
    FreeOperation(operation);
    return;
  }
  // Read on, so that the end of the control connection is seen when it comes.
  ReceiveControl(operation, association->controlSocket);
}

bool UDPProxy::OnSetupData(ULONGLONG endpointId, UdpAssociation& association, const char* data, DWORD length) {
  // Nothing more is expected on a ready association's control connection.
  if (association.state != kSettingUp) return true;
  size_t consumed = 0;
  switch (association.handshake.FeedAll(
      reinterpret_cast<const BYTE*>(data), length, consumed,
      [&](const std::string& message) { return SendControl(endpointId, association, message); })) {
    case Socks5::Handshake::Outcome::NeedMore:
      return true;
    case Socks5::Handshake::Outcome::Ready:
      // A relay named by a domain cannot be reached at the server's own address: a refusal too.
      if (association.handshake.CommandReply().addressType != Socks5::kAddressDomain) {
        BecomeReady(endpointId, association, association.handshake.CommandReply().port);
        return true;
      }
      ControlEnded(endpointId, association);
      return false;
    case Socks5::Handshake::Outcome::Send:
    case Socks5::Handshake::Outcome::Refused:
      ControlEnded(endpointId, association);
      return false;
  }
  return true;
}

// With m_lock held. The relay is reached at the server's own address with BND.PORT, whatever
// BND.ADDR says.
void UDPProxy::BecomeReady(ULONGLONG endpointId, UdpAssociation& association, USHORT relayPort) {
  sockaddr_in relay{};
  relay.sin_family = AF_INET;
  relay.sin_port = relayPort;
  std::memcpy(&relay.sin_addr, m_proxyAddress + 4, sizeof relay.sin_addr);
  std::memset(association.relayAddress, 0, sizeof association.relayAddress);
  std::memcpy(association.relayAddress, &relay, sizeof relay);
  association.relayAddressLength = sizeof relay;
  association.state = kReady;
  association.wasReady = true;
  std::deque<QueuedDatagram> queued;
  queued.swap(association.queue);
  for (const QueuedDatagram& datagram : queued)
    SendLocked(endpointId, datagram.payload.data(), static_cast<int>(datagram.payload.size()), datagram.destination,
               datagram.destinationLength);
}

bool UDPProxy::SendDatagram(ULONGLONG endpointId, const char* data, int length, const BYTE* destination,
                            int destinationLength) {
  bool handled = false;
  {
    AutoLock lock(&m_lock);
    handled = SendLocked(endpointId, data, length, destination, destinationLength);
  }
  // Before the caller sends this datagram another way, those that waited before it.
  DeliverUnrelayed();
  return handled;
}

bool UDPProxy::SendLocked(ULONGLONG endpointId, const char* data, int length, const BYTE* destination,
                          int destinationLength) {
  UdpAssociation* association = Find(endpointId);
  if (!association || length < 0) return false;
  const DWORD now = GetTickCount();
  bool settingUp = association->state == kConnecting || association->state == kSettingUp;
  if (settingUp && now - association->associatedAt >= Socks5::kSetupTimeout) {
    ControlEnded(endpointId, *association);
    association = Find(endpointId);
    if (!association) return false;
  }
  if (association->state == kControlLost && now - association->associatedAt >= kAssociateInterval)
    AssociateAgain(endpointId, *association);
  if (association->state != kReady) {
    Enqueue(association->queue, data, length, destination, destinationLength);
    return true;
  }
  // An empty datagram goes out as a header with an empty payload.
  std::string header = Socks5::UdpRequestHeader(destination);
  RelayOperation* operation = NewOperation(endpointId, kDatagramSend, header.size() + static_cast<size_t>(length));
  std::memcpy(operation->buffer.data(), header.data(), header.size());
  if (length > 0) std::memcpy(operation->buffer.data() + header.size(), data, static_cast<size_t>(length));
  WSABUF buffer{static_cast<ULONG>(operation->buffer.size()), operation->buffer.data()};
  DWORD sent = 0;
  if (!IssuedOrPending(WSASendTo(association->udpSocket, &buffer, 1, &sent, 0,
                                 reinterpret_cast<const sockaddr*>(association->relayAddress),
                                 association->relayAddressLength, &operation->overlapped, nullptr))) {
    PostFailure(operation, association->udpSocket, kDatagramReceive, kSendFailed);
    return false;
  }
  // The socket has its local port from its first send; only then can it receive.
  if (!association->receiveStarted) {
    association->receiveStarted = true;
    ReceiveDatagram(NewOperation(endpointId, kDatagramReceive, kReceiveSize), association->udpSocket);
  }
  return true;
}

void UDPProxy::ReceiveDatagram(RelayOperation* operation, SOCKET socket) {
  std::memset(&operation->overlapped, 0, sizeof operation->overlapped);
  operation->fromAddressLength = sizeof operation->fromAddress;
  WSABUF buffer{static_cast<ULONG>(operation->buffer.size()), operation->buffer.data()};
  DWORD received = 0, flags = 0;
  if (!IssuedOrPending(WSARecvFrom(socket, &buffer, 1, &received, &flags,
                                   reinterpret_cast<sockaddr*>(operation->fromAddress),
                                   &operation->fromAddressLength, &operation->overlapped, nullptr)))
    PostFailure(operation, socket, kDatagramReceive, kReceiveFailed);
}

void UDPProxy::OnDatagram(ULONG_PTR key, DWORD bytes, RelayOperation* operation, DWORD error) {
  ULONGLONG endpointId = operation->endpointId;
  SOCKET socket = static_cast<SOCKET>(key);
  BYTE source[nfapi::kSocketAddressSize] = {};
  int sourceLength = 0;
  size_t headerSize = 0;
  UDPProxyHandler* handler = nullptr;
  {
    AutoLock lock(&m_lock);
    UdpAssociation* association = Find(endpointId);
    // Never a receive on a socket of a deleted association; a datagram send that failed when
    // issued is only freed.
    if (!association || association->udpSocket != socket || operation->postedFailure == kSendFailed) {
      FreeOperation(operation);
      return;
    }
    // Aborted (the socket is closing) or failed when issued: the loop ends, and the next send
    // starts it again. A reset (an ICMP error of an earlier send) and an empty datagram, which
    // any sender can send, leave it running.
    if (error == ERROR_OPERATION_ABORTED || operation->postedFailure == kReceiveFailed) {
      association->receiveStarted = false;
      FreeOperation(operation);
      return;
    }
    const BYTE* datagram = reinterpret_cast<const BYTE*>(operation->buffer.data());
    bool fromRelay = association->relayAddressLength == sizeof(sockaddr_in) &&
                     SameIPv4Peer(operation->fromAddress, association->relayAddress);
    if (error == 0 && fromRelay) headerSize = Socks5::ReadUdpReplyHeader(datagram, bytes, source, sourceLength);
    handler = m_relayHandler;
  }
  if (sourceLength != 0 && handler)
    handler->OnRelayDatagram(endpointId, operation->buffer.data() + headerSize, static_cast<int>(bytes - headerSize),
                             reinterpret_cast<const sockaddr*>(source), sourceLength);
  AutoLock lock(&m_lock);
  UdpAssociation* association = Find(endpointId);
  if (!association || association->udpSocket != socket) {
    FreeOperation(operation);
    return;
  }
  ReceiveDatagram(operation, socket);
}

void UDPProxy::DeleteAssociation(ULONGLONG endpointId) {
  AutoLock lock(&m_lock);
  UdpAssociation* association = Find(endpointId);
  if (!association) return;
  m_associations.erase(endpointId);
  // What is outstanding on its sockets completes aborted and is freed on arrival.
  CloseAssociation(association);
}

}  // namespace UdpProxy
