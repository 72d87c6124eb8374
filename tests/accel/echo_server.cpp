/*
 * Implements the echo server on IOCPService. Start binds a listener to loopback, fetches AcceptEx,
 * registers the listener and issues one accept. OnComplete turns each completion's OVERLAPPED back
 * into its Operation. An accept adds a Connection and issues a receive, then a new accept. A
 * receive is echoed by a send, and only a finished send issues the next receive, so each
 * connection has at most one operation pending. That rule lets Close free a connection at once,
 * and Stop ends the service before it frees anything.
 */
#include "echo_server.h"

#include <mswsock.h>
#include <ws2tcpip.h>

#include <cstring>

// One overlapped request together with its buffer. For an accept, the buffer takes AcceptEx's
// address area; for a receive or a send, it holds up to 8192 bytes of data.
struct EchoServer::Operation {
  OVERLAPPED overlapped{};  // first, so a completion's OVERLAPPED is its operation
  enum Kind { Accept, Receive, Send } kind;
  Connection* connection = nullptr;
  SOCKET socket = INVALID_SOCKET;  // Accept: the socket the connection is installed under
  char buffer[8192];
  explicit Operation(Kind k) : kind(k) {}
};

// Owns the socket and the two operations, which point back to it. The map keeps each Connection
// behind a unique_ptr, so those back pointers stay valid while other entries are added or erased.
struct EchoServer::Connection {
  SOCKET socket;
  Operation receive{Operation::Receive};
  Operation send{Operation::Send};
  explicit Connection(SOCKET s) : socket(s) {
    receive.connection = this;
    send.connection = this;
  }
};

namespace {

// Gets AcceptEx through WSAIoctl, because it is reached through a function pointer rather than
// linked. The function returns true only when the ioctl reports 0.
bool FetchAcceptEx(SOCKET s, LPFN_ACCEPTEX& acceptEx) {
  GUID id = WSAID_ACCEPTEX;
  DWORD bytes = 0;
  return WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &acceptEx, sizeof acceptEx, &bytes,
                  nullptr, nullptr) == 0;
}

// Counts an overlapped call as started when it finished at once or was queued as pending. Any
// other error means no completion will come, so the caller closes.
bool Issued(int result) { return result == 0 || WSAGetLastError() == WSA_IO_PENDING; }

}  // namespace

EchoServer::EchoServer() = default;
EchoServer::~EchoServer() { Stop(); }

bool EchoServer::Start(int family) {
  m_family = family;
  if (!m_service.StartService(this)) return false;
  m_listener = WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  // A sockaddr_in6 is large enough for either family, and its family and port fields share their
  // offsets with sockaddr_in's. Because the port stays 0, the system picks one, which getsockname
  // later reads back.
  sockaddr_in6 address{};
  int length = sizeof(sockaddr_in);
  address.sin6_family = static_cast<ADDRESS_FAMILY>(family);
  if (family == AF_INET6) {
    // Sets the last byte to 1, which forms ::1.
    address.sin6_addr.s6_addr[15] = 1;
    length = sizeof(sockaddr_in6);
  } else {
    reinterpret_cast<sockaddr_in*>(&address)->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }
  // Any failed step tears down what was already set up, through Stop.
  if (!FetchAcceptEx(m_listener, m_acceptEx) || bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(m_listener, SOMAXCONN) != 0 || !m_service.AddSocket(m_listener)) {
    Stop();
    return false;
  }
  // The length is reset to the full buffer size, because getsockname needs room for an IPv6
  // address.
  length = sizeof address;
  getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
  m_port = ntohs(address.sin6_port);
  m_accept = std::make_unique<Operation>(Operation::Accept);
  if (!StartAccept()) {
    Stop();
    return false;
  }
  return true;
}

// The later steps do nothing when run again: the map is empty, the accept operation is gone and
// the listener is INVALID_SOCKET. This is the case when the destructor runs after an explicit
// Stop.
void EchoServer::Stop() {
  m_service.StopService();
  // The port is closed: what the closes cancel is dropped, and nothing touches the operations.
  for (auto& entry : m_connections) closesocket(entry.first);
  m_connections.clear();
  if (m_accept && m_accept->socket != INVALID_SOCKET) closesocket(m_accept->socket);
  m_accept.reset();
  if (m_listener != INVALID_SOCKET) closesocket(m_listener);
  m_listener = INVALID_SOCKET;
}

// With a receive length of 0, the accept completes as soon as a peer connects, without waiting for
// its first data. The overlapped is cleared before each reuse.
bool EchoServer::StartAccept() {
  m_accept->socket = WSASocketW(m_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
  m_accept->overlapped = {};
  DWORD bytes = 0;
  return m_acceptEx(m_listener, m_accept->socket, m_accept->buffer, 0, 44, 44, &bytes, &m_accept->overlapped) ||
         WSAGetLastError() == WSA_IO_PENDING;
}

void EchoServer::OnComplete(ULONG_PTR, DWORD bytes, OVERLAPPED* overlapped, DWORD error) {
  auto* operation = reinterpret_cast<Operation*>(overlapped);
  if (operation->kind == Operation::Accept) return OnAccepted(error);
  Connection& connection = *operation->connection;
  if (operation->kind == Operation::Receive) {
    // Every echoed byte was written before this receive was issued: the close sends our end of
    // stream after them.
    if (error || bytes == 0) return Close(connection);
    // Both buffers hold 8192 bytes and bytes never exceeds the receive buffer, so the copy fits.
    std::memcpy(connection.send.buffer, connection.receive.buffer, bytes);
    WSABUF wsabuf{bytes, connection.send.buffer};
    connection.send.overlapped = {};
    if (!Issued(WSASend(connection.socket, &wsabuf, 1, nullptr, 0, &connection.send.overlapped, nullptr)))
      Close(connection);
    return;
  }
  if (error) return Close(connection);
  // A finished send issues the next receive, which keeps one operation pending per connection.
  Receive(connection);
}

void EchoServer::OnAccepted(DWORD error) {
  SOCKET accepted = m_accept->socket;
  // Ownership of the socket moves to the connection, or the socket is closed below, so Stop must
  // not close it again through m_accept.
  m_accept->socket = INVALID_SOCKET;
  // SO_UPDATE_ACCEPT_CONTEXT gives an AcceptEx socket the listener's context, so that calls such
  // as shutdown work on it.
  if (error == 0 && m_service.AddSocket(accepted) &&
      setsockopt(accepted, SOL_SOCKET, SO_UPDATE_ACCEPT_CONTEXT, reinterpret_cast<char*>(&m_listener),
                 sizeof m_listener) == 0) {
    BOOL on = TRUE;
    setsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&on), sizeof on);
    auto connection = std::make_unique<Connection>(accepted);
    Connection& added = *connection;
    m_connections.emplace(accepted, std::move(connection));
    Receive(added);
  } else {
    closesocket(accepted);
  }
  // A new accept is issued whether this accept succeeded or not.
  StartAccept();
}

void EchoServer::Receive(Connection& connection) {
  WSABUF wsabuf{sizeof connection.receive.buffer, connection.receive.buffer};
  DWORD flags = 0;
  connection.receive.overlapped = {};
  if (!Issued(WSARecv(connection.socket, &wsabuf, 1, nullptr, &flags, &connection.receive.overlapped, nullptr)))
    Close(connection);
}

// Erasing the entry destroys the Connection and both of its operations, so callers return right
// after calling Close.
void EchoServer::Close(Connection& connection) {
  SOCKET s = connection.socket;
  closesocket(s);  // nothing is pending on it: each connection has one operation at a time
  m_connections.erase(s);
}
