/*
 * Each Winsock-style call checks the socket's phase under mutex_. It then either acts on the
 * native non-blocking descriptor at once or goes through Issue, which tries the operation once and
 * otherwise queues it in reads_ or writes_ and starts watching the descriptor. When readiness is
 * reported, OnReady clears the queue's blocked mark and Drive performs the queued operations in
 * order. Attempt turns each outcome into changes of phase_ and reset_, and Complete posts the
 * completion to the associated port. An accept links a listener and its target through
 * acceptingOn_, and the listener's lock is always taken first.
 */
#include "socket_object.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "native_address.h"
#include "native_errors.h"
#include "fault_injection.h"
#include "pending_operation.h"
#include "socket_reactor.h"
#include "win32/errors.h"

namespace win32 {

namespace {

// Errors of a connect that Windows reports when ConnectEx is called; every other outcome of
// the connect arrives through the port.
bool FailsConnectWhenIssued(int error) {
  // Connect returns these errors to the caller directly. Any other failure, such as ECONNREFUSED,
  // is posted as a completion while Connect returns pending.
  return error == EINVAL || error == EAFNOSUPPORT || error == EISCONN || error == EALREADY ||
         error == EADDRNOTAVAIL;
}

// Yields 0 or the WSA code of errno. Create ignores this result for its two options.
int SetIntOption(int fd, int level, int name, int value) {
  return setsockopt(fd, level, name, &value, sizeof value) == 0 ? 0 : WsaErrorFromErrno(errno);
}

}  // namespace

HANDLE SocketObject::Create(int family, int type, int& error) {
  int nativeFamily = NativeFamily(family);
  if (nativeFamily < 0) {
    error = WSAEAFNOSUPPORT;
    return nullptr;
  }
  // Only stream and datagram are mapped; for example, Windows type 3 gets WSAESOCKTNOSUPPORT.
  int nativeType = type == kWindowsSockStream ? SOCK_STREAM : type == kWindowsSockDgram ? SOCK_DGRAM : -1;
  if (nativeType < 0) {
    error = WSAESOCKTNOSUPPORT;
    return nullptr;
  }
  // The socket is non-blocking, so no call made under mutex_ waits on the network.
  int fd = socket(nativeFamily, nativeType | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = WsaErrorFromErrno(errno);
    return nullptr;
  }
  // Windows' IPv6 sockets take no IPv4 traffic, and Windows lets a listener bind a port whose
  // earlier connections linger in TIME_WAIT.
  if (nativeFamily == AF_INET6) SetIntOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 1);
  if (nativeType == SOCK_STREAM) SetIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
  auto object = std::make_shared<SocketObject>(fd, family, type);
  SocketObject* raw = object.get();
  // The handle is known only after insertion. It is stored under mutex_ because StartWatching
  // reads it under that lock to register the descriptor.
  HANDLE handle = InsertHandle(std::move(object));
  std::lock_guard lock(raw->mutex_);
  raw->handle_ = handle;
  return handle;
}

SocketObject::SocketObject(int fd, int family, int type) : fd_(fd), family_(family), type_(type) {}

SocketObject::~SocketObject() {
  // OnHandleClosed leaves -1 here, so only a socket that was never closed through its handle is
  // closed in this destructor.
  if (fd_ >= 0) close(fd_);
}

// Datagram sockets pass in every phase but Closed; stream sockets must be Connected.
int SocketObject::NeedsConnection() const {
  if (phase_ == Phase::Closed) return WSAENOTSOCK;
  if (type_ == kWindowsSockStream && phase_ != Phase::Connected) return WSAENOTCONN;
  return 0;
}

int SocketObject::Bind(const void* address, int length) {
  NativeAddress native;
  if (int error = ToNativeAddress(address, length, native)) return error;
  std::lock_guard lock(mutex_);
  // The address is converted before the lock is taken. A family other than the socket's own gives
  // WSAEFAULT, and only a Created socket may bind: binding twice gives WSAEINVAL.
  if (native.storage.ss_family != NativeFamily(family_)) return WSAEFAULT;
  if (phase_ == Phase::Closed) return WSAENOTSOCK;
  if (phase_ != Phase::Created) return WSAEINVAL;
  if (bind(fd_, native.get(), native.length) != 0) return WsaErrorFromErrno(errno);
  phase_ = Phase::Bound;
  return 0;
}

int SocketObject::Listen(int backlog) {
  std::lock_guard lock(mutex_);
  if (phase_ == Phase::Closed) return WSAENOTSOCK;
  if (type_ != kWindowsSockStream) return WSAEOPNOTSUPP;
  // Listening again only changes the backlog.
  if (phase_ != Phase::Bound && phase_ != Phase::Listening) return WSAEINVAL;
  // The backlog is clamped, so 0 becomes 1 and 100000 becomes 4096.
  if (listen(fd_, std::clamp(backlog, 1, 4096)) != 0) return WsaErrorFromErrno(errno);
  phase_ = Phase::Listening;
  return 0;
}

int SocketObject::LocalAddress(void* address, int* length) {
  std::lock_guard lock(mutex_);
  if (phase_ == Phase::Closed) return WSAENOTSOCK;
  if (!HasAddress()) return WSAEINVAL;
  NativeAddress native;
  native.length = sizeof native.storage;
  if (getsockname(fd_, native.get(), &native.length) != 0) return WsaErrorFromErrno(errno);
  // Asks for the size first, with no buffer; a length that is too small gives WSAEFAULT and writes
  // nothing. On success *length holds the bytes written.
  int needed = ToWindowsAddress(native, nullptr, 0);
  if (!length || *length < needed) return WSAEFAULT;
  *length = ToWindowsAddress(native, address, *length);
  return 0;
}

int SocketObject::SetNoDelay(bool on) {
  std::lock_guard lock(mutex_);
  if (type_ != kWindowsSockStream) return WSAENOPROTOOPT;
  return SetIntOption(fd_, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0);
}

int SocketObject::SetKeepAlive(bool on) {
  std::lock_guard lock(mutex_);
  return SetIntOption(fd_, SOL_SOCKET, SO_KEEPALIVE, on ? 1 : 0);
}

int SocketObject::SetLinger(bool on, USHORT seconds) {
  std::lock_guard lock(mutex_);
  if (type_ != kWindowsSockStream) return WSAENOPROTOOPT;
  ::linger value{on ? 1 : 0, seconds};
  return setsockopt(fd_, SOL_SOCKET, SO_LINGER, &value, sizeof value) == 0 ? 0 : WsaErrorFromErrno(errno);
}

int SocketObject::SetKeepAliveValues(bool on, DWORD idleMilliseconds, DWORD intervalMilliseconds) {
  std::lock_guard lock(mutex_);
  if (type_ != kWindowsSockStream) return WSAEOPNOTSUPP;
  if (int error = SetIntOption(fd_, SOL_SOCKET, SO_KEEPALIVE, on ? 1 : 0)) return error;
  if (!on) return 0;
  // Milliseconds are turned into whole seconds clamped to 1..32767: 500 ms gives 0 and thus 1
  // second, and 75000 ms gives 75. Turning keep-alive off only clears SO_KEEPALIVE.
  auto seconds = [](DWORD ms) { return static_cast<int>(std::clamp<DWORD>(ms / 1000, 1, 32767)); };
  if (int error = SetIntOption(fd_, IPPROTO_TCP, TCP_KEEPIDLE, seconds(idleMilliseconds))) return error;
  return SetIntOption(fd_, IPPROTO_TCP, TCP_KEEPINTVL, seconds(intervalMilliseconds));
}

int SocketObject::Shutdown(ShutdownHow how) {
  std::lock_guard lock(mutex_);
  if (int error = NeedsConnection()) return error;
  if (how != ShutdownHow::Send) {
    // The mark is set before the native call, so later receives are refused even when that call
    // fails; ENOTCONN is ignored.
    receiveShut_ = true;
    if (shutdown(fd_, SHUT_RD) != 0 && errno != ENOTCONN) return WsaErrorFromErrno(errno);
  }
  // A second shutdown of sending returns 0 and does nothing more.
  if (how == ShutdownHow::Receive || sendShut_) return 0;
  sendShut_ = true;
  if (writes_.operations.empty()) {
    if (shutdown(fd_, SHUT_WR) != 0 && errno != ENOTCONN) return WsaErrorFromErrno(errno);
    return 0;
  }
  // The end of stream follows the sends already issued, as on Windows.
  writes_.operations.push_back(std::make_unique<PendingOperation>(PendingOperation::Kind::ShutdownSend, nullptr));
  return 0;
}

int SocketObject::Receive(const WSABUF* buffers, DWORD count, DWORD* bytes, OVERLAPPED* overlapped) {
  // The operation is built before the lock is taken. Once reset_ is set, every later receive and
  // send fails with WSAECONNRESET.
  PendingOperation operation(PendingOperation::Kind::Receive, overlapped, IoVectors(buffers, count));
  std::lock_guard lock(mutex_);
  if (int error = NeedsConnection()) return error;
  if (reset_) return WSAECONNRESET;
  if (receiveShut_) return WSAESHUTDOWN;
  return Issue(reads_, std::move(operation), bytes);
}

int SocketObject::ReceiveFrom(const WSABUF* buffers, DWORD count, DWORD* bytes, void* from, int* fromLength,
                              OVERLAPPED* overlapped) {
  PendingOperation operation(PendingOperation::Kind::ReceiveFrom, overlapped, IoVectors(buffers, count));
  operation.from = from;
  operation.fromLength = fromLength;
  std::lock_guard lock(mutex_);
  if (phase_ == Phase::Closed) return WSAENOTSOCK;
  // As on Windows, a datagram socket receives only once it has an address (bound, or by a send).
  if (!HasAddress()) return WSAEINVAL;
  if (receiveShut_) return WSAESHUTDOWN;
  return Issue(reads_, std::move(operation), bytes);
}

int SocketObject::Send(const WSABUF* buffers, DWORD count, DWORD* bytes, OVERLAPPED* overlapped) {
  PendingOperation operation(PendingOperation::Kind::Send, overlapped, IoVectors(buffers, count));
  std::lock_guard lock(mutex_);
  if (int error = NeedsConnection()) return error;
  if (reset_) return WSAECONNRESET;
  if (sendShut_) return WSAESHUTDOWN;
  return Issue(writes_, std::move(operation), bytes);
}

int SocketObject::SendTo(const WSABUF* buffers, DWORD count, DWORD* bytes, const void* to, int toLength,
                         OVERLAPPED* overlapped) {
  // SendTo checks no phase other than Closed, so a Created datagram socket may send; Attempt then
  // moves it to Bound.
  PendingOperation operation(PendingOperation::Kind::SendTo, overlapped, IoVectors(buffers, count));
  if (int error = ToNativeAddress(to, toLength, operation.address)) return error;
  std::lock_guard lock(mutex_);
  if (operation.address.storage.ss_family != NativeFamily(family_)) return WSAEFAULT;
  if (phase_ == Phase::Closed) return WSAENOTSOCK;
  if (sendShut_) return WSAESHUTDOWN;
  return Issue(writes_, std::move(operation), bytes);
}

int SocketObject::Accept(const std::shared_ptr<SocketObject>& target, char* output, DWORD localSlot,
                         DWORD remoteSlot, OVERLAPPED* overlapped) {
  PendingOperation operation(PendingOperation::Kind::Accept, overlapped);
  operation.target = target;
  operation.output = output;
  operation.localSlot = localSlot;
  operation.remoteSlot = remoteSlot;
  // Locks are taken listener first, then target, everywhere.
  std::lock_guard lock(mutex_);
  if (phase_ == Phase::Closed) return WSAENOTSOCK;
  if (phase_ != Phase::Listening) return WSAEINVAL;
  {
    std::lock_guard targetLock(target->mutex_);
    if (target->phase_ == Phase::Closed) return WSAENOTSOCK;
    // The target must be a Created stream socket of the listener's family, must not be the
    // listener itself, and must not be the target of another accept.
    if (target.get() == this || target->family_ != family_ || target->type_ != kWindowsSockStream ||
        target->phase_ != Phase::Created || target->acceptingOn_)
      return WSAEINVAL;
    // acceptingOn_ is set before the operation is issued, so a close of the target can find the
    // listener and cancel this accept.
    target->acceptingOn_ = shared_from_this();
  }
  int result = Issue(reads_, std::move(operation), nullptr);
  // When the accept fails at once, the link is dropped here. When it succeeds at once,
  // InstallAccepted has already dropped it.
  if (result != 0 && result != ERROR_IO_PENDING) target->ForgetListener();
  return result;
}

int SocketObject::Connect(const void* address, int length, OVERLAPPED* overlapped) {
  PendingOperation operation(PendingOperation::Kind::Connect, overlapped);
  if (int error = ToNativeAddress(address, length, operation.address)) return error;
  std::lock_guard lock(mutex_);
  if (phase_ == Phase::Closed) return WSAENOTSOCK;
  if (type_ != kWindowsSockStream || operation.address.storage.ss_family != NativeFamily(family_))
    return WSAEINVAL;
  // Only a bound socket may connect, so bind must come before ConnectEx.
  switch (phase_) {
    case Phase::Bound:
      break;
    case Phase::Connecting:
      return WSAEALREADY;
    case Phase::Connected:
      return WSAEISCONN;
    default:
      return WSAEINVAL;
  }
  int error = 0;
  if (!Attempt(operation, error)) {
    // A connect in progress waits in writes_, because writability reports its end. It bypasses
    // Issue and so ignores the blocked mark.
    writes_.operations.push_back(std::make_unique<PendingOperation>(std::move(operation)));
    if (int watchError = StartWatching()) {
      writes_.operations.pop_back();
      return watchError;
    }
    phase_ = Phase::Connecting;
    return ERROR_IO_PENDING;
  }
  // Attempt has already set phase_: Connected on success, Bound on failure.
  if (error && FailsConnectWhenIssued(error)) return WsaErrorFromErrno(error);
  Complete(operation, error ? CompletionErrorFromErrno(error) : 0);
  return error ? ERROR_IO_PENDING : 0;
}

int SocketObject::CompleteWithError(OVERLAPPED* overlapped, DWORD error) {
  std::lock_guard lock(mutex_);
  // The Receive kind only carries the overlapped pointer; no I/O is done.
  PendingOperation operation(PendingOperation::Kind::Receive, overlapped);
  Complete(operation, error);
  return ERROR_IO_PENDING;
}

bool SocketObject::AssociatePort(std::shared_ptr<CompletionPort> port, ULONG_PTR key) {
  std::lock_guard lock(mutex_);
  // A socket takes a single port; a second association returns false.
  if (port_) return false;
  port_ = std::move(port);
  key_ = key;
  return true;
}

void SocketObject::OnHandleClosed() {
  std::shared_ptr<SocketObject> listener;
  {
    std::lock_guard lock(mutex_);
    // Cancels every queued operation with ERROR_OPERATION_ABORTED and closes the descriptor under
    // this socket's lock.
    phase_ = Phase::Closed;
    listener = std::move(acceptingOn_);
    CancelAll(reads_);
    CancelAll(writes_);
    close(fd_);
    fd_ = -1;
  }
  // An accept that another thread finishes meanwhile finds this socket closed and reports 995.
  if (listener) listener->CancelAcceptsInto(this);
}

void SocketObject::OnReady(std::uint32_t events) {
  std::lock_guard lock(mutex_);
  // Readiness that arrives after the close is ignored.
  if (phase_ == Phase::Closed) return;
  if (events & kReadable) {
    reads_.blocked = false;
    Drive(reads_);
  }
  if (events & kWritable) {
    writes_.blocked = false;
    Drive(writes_);
  }
}

int SocketObject::Issue(Queue& queue, PendingOperation&& operation, DWORD* bytes) {
  // A new operation is tried at once only when nothing is queued before it, which keeps the issue
  // order. It also waits when the queue is known to be blocked and a watch will report readiness.
  if (queue.operations.empty() && !(queue.blocked && watched_)) {
    int error = 0;
    if (Attempt(operation, error)) {
      // A failure at once is returned as a WSA code and queues no completion.
      if (error) return WsaErrorFromErrno(error);
      if (bytes) *bytes = operation.transferred;
      Complete(operation, 0);
      return 0;
    }
    // The attempt would block, so the operation waits for readiness.
    queue.blocked = true;
  }
  queue.operations.push_back(std::make_unique<PendingOperation>(std::move(operation)));
  if (int error = StartWatching()) {
    // Without a watch the operation could never be driven, so it is removed and the error
    // returned.
    queue.operations.pop_back();
    return error;
  }
  return ERROR_IO_PENDING;
}

int SocketObject::StartWatching() {
  // A descriptor is registered once; after that, readiness keeps arriving through OnReady.
  if (watched_) return 0;
  // The threads that wait on the socket's port wait for its readiness; without a port the
  // reactor thread does.
  bool watched = (port_ && port_->Watch(fd_, handle_)) || SocketReactor::Instance().Watch(fd_, handle_);
  // A port's readiness set is tried first and the reactor only if that fails; if both fail, the
  // caller gets WSAENOBUFS.
  if (!watched) return WSAENOBUFS;
  watched_ = true;
  return 0;
}

// Performs the operation as far as it goes, and keeps what its outcome tells about the socket.
bool SocketObject::Attempt(PendingOperation& operation, int& nativeError) {
  using Kind = PendingOperation::Kind;
  // False means the attempt would block, and nothing about the socket changes.
  if (!operation.Attempt(fd_, nativeError)) return false;
  switch (operation.kind) {
    case Kind::Accept:
      if (!nativeError) FinishAccept(operation, nativeError);
      break;
    case Kind::Connect:
      // A connect that failed leaves the socket bound, to be tried again.
      phase_ = nativeError ? Phase::Bound : Phase::Connected;
      break;
    case Kind::SendTo:
      // A datagram socket gets its address with its first send.
      if (!nativeError && phase_ == Phase::Created) phase_ = Phase::Bound;
      break;
    case Kind::Receive:
    case Kind::Send:
      // Linux reports a reset to one call only; Windows to every later one.
      if (type_ == kWindowsSockStream && (nativeError == ECONNRESET || nativeError == EPIPE)) reset_ = true;
      break;
    default:
      break;
  }
  return true;
}

void SocketObject::FinishAccept(PendingOperation& operation, int& nativeError) {
  NativeAddress local;
  local.length = sizeof local.storage;
  getsockname(operation.accepted, local.get(), &local.length);
  // When the target was closed meanwhile, the accepted descriptor is closed and the accept fails
  // with ECANCELED.
  if (!operation.target->InstallAccepted(operation.accepted)) {
    close(operation.accepted);
    nativeError = ECANCELED;
    return;
  }
  // The local address goes to the start of output and the remote one right after the local slot:
  // with slots of 32 bytes, the remote address starts at output + 32.
  ToWindowsAddress(local, operation.output, static_cast<int>(operation.localSlot));
  ToWindowsAddress(operation.address, operation.output + operation.localSlot,
                   static_cast<int>(operation.remoteSlot));
}

void SocketObject::Drive(Queue& queue) {
  auto& operations = queue.operations;
  while (!operations.empty()) {
    PendingOperation& operation = *operations.front();
    int error = 0;
    // The operation that would block stays at the front, so the queue resumes with it at the next
    // readiness.
    if (!Attempt(operation, error)) {
      queue.blocked = true;
      return;
    }
    // A failed operation completes with its error and is removed; the operations after it still
    // run.
    Complete(operation, error ? CompletionErrorFromErrno(error) : 0);
    operations.pop_front();
  }
}

void SocketObject::Complete(const PendingOperation& operation, DWORD error) {
  // A failed accept frees its target for another accept.
  if (operation.kind == PendingOperation::Kind::Accept && error) operation.target->ForgetListener();
  // Without an overlapped structure or a port, no completion is posted. Otherwise the packet goes
  // to the port unless KeepIfHeld takes it.
  if (!operation.overlapped || !port_) return;
  CompletionPacket packet{key_, operation.transferred, operation.overlapped, error};
  if (!KeepIfHeld(port_, packet)) port_->Post(packet);
}

void SocketObject::CancelAll(Queue& queue) {
  for (auto& operation : queue.operations) {
    // Cancelled operations report 0 bytes transferred.
    operation->transferred = 0;
    Complete(*operation, ERROR_OPERATION_ABORTED);
  }
  queue.operations.clear();
}

bool SocketObject::InstallAccepted(int fd) {
  std::lock_guard lock(mutex_);
  // The link to the listener is dropped whether or not the install succeeds.
  acceptingOn_.reset();
  if (phase_ == Phase::Closed) return false;
  close(fd_);
  fd_ = fd;
  // The new descriptor is not registered yet, so the next queued operation tries at once and then
  // starts a watch on it.
  watched_ = false;
  reads_.blocked = writes_.blocked = false;
  phase_ = Phase::Connected;
  return true;
}

void SocketObject::CancelAcceptsInto(const SocketObject* target) {
  std::lock_guard lock(mutex_);
  auto& operations = reads_.operations;
  for (auto it = operations.begin(); it != operations.end();) {
    // Only accepts into the closed target are cancelled; the other accepts of this listener stay
    // queued.
    if ((*it)->target.get() == target) {
      Complete(**it, ERROR_OPERATION_ABORTED);
      it = operations.erase(it);
    } else {
      ++it;
    }
  }
}

void SocketObject::ForgetListener() {
  std::lock_guard lock(mutex_);
  acceptingOn_.reset();
}

}  // namespace win32
