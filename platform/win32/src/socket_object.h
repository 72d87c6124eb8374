// A socket of the layer: a native non-blocking socket under a handle of the handle table. Its
// overlapped operations are performed at once when the socket is ready for them, else queued
// here and performed when it becomes ready, by a thread that waits on the socket's port or by
// the reactor thread; each one that was accepted completes through the socket's port. This
// header is shared by the Winsock calls and the native code, so it uses neither <winsock2.h>
// nor the system's socket headers: addresses cross it in the Windows layout, as bytes.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "completion_port.h"
#include "win32/socket_types.h"

namespace win32 {

// Address families as Windows numbers them.
constexpr int kWindowsFamilyInet = 2;
constexpr int kWindowsFamilyInet6 = 23;
constexpr int kWindowsSockStream = 1;
constexpr int kWindowsSockDgram = 2;

// The ways of shutdown, numbered as SD_RECEIVE, SD_SEND and SD_BOTH.
enum class ShutdownHow { Receive = 0, Send = 1, Both = 2 };

// What a readiness set saw on a socket.
enum ReadyEvents : std::uint32_t { kReadable = 1, kWritable = 2 };

struct PendingOperation;

// The members that issue an operation return 0 when it completed at once (its completion is
// queued all the same), WSA_IO_PENDING when it will complete later, or the WSA code of a
// failure when issued. The others return 0 or a WSA code.
class SocketObject final : public KernelObject,
                           public CompletionTarget,
                           public std::enable_shared_from_this<SocketObject> {
 public:
  // Family and type in Windows numbers; null with the WSA code in error on failure.
  static HANDLE Create(int family, int type, int& error);
  SocketObject(int fd, int family, int type);
  ~SocketObject() override;
  SocketObject(const SocketObject&) = delete;
  SocketObject& operator=(const SocketObject&) = delete;

  int Family() const { return family_; }

  int Bind(const void* address, int length);
  int Listen(int backlog);
  int LocalAddress(void* address, int* length);
  int SetNoDelay(bool on);
  int SetKeepAlive(bool on);
  // On with 0 seconds, the close of a stream socket ends its connection with a reset.
  int SetLinger(bool on, USHORT seconds);
  int SetKeepAliveValues(bool on, DWORD idleMilliseconds, DWORD intervalMilliseconds);
  int Shutdown(ShutdownHow how);

  int Receive(const WSABUF* buffers, DWORD count, DWORD* bytes, OVERLAPPED* overlapped);
  int ReceiveFrom(const WSABUF* buffers, DWORD count, DWORD* bytes, void* from, int* fromLength,
                  OVERLAPPED* overlapped);
  int Send(const WSABUF* buffers, DWORD count, DWORD* bytes, OVERLAPPED* overlapped);
  int SendTo(const WSABUF* buffers, DWORD count, DWORD* bytes, const void* to, int toLength,
             OVERLAPPED* overlapped);
  // Accepts a connection into target; output receives the local and the remote address, each
  // in a slot of its length.
  int Accept(const std::shared_ptr<SocketObject>& target, char* output, DWORD localSlot, DWORD remoteSlot,
             OVERLAPPED* overlapped);
  int Connect(const void* address, int length, OVERLAPPED* overlapped);
  // Queues the operation's completion with this Win32 error, without any I/O (the test faults).
  int CompleteWithError(OVERLAPPED* overlapped, DWORD error);

  bool AssociatePort(std::shared_ptr<CompletionPort> port, ULONG_PTR key) override;
  // closesocket: cancels every pending operation and closes the native socket.
  void OnHandleClosed() override;
  // Called by the thread that saw the socket become ready.
  void OnReady(std::uint32_t events);

 private:
  struct Queue {
    std::deque<std::unique_ptr<PendingOperation>> operations;
    // The last attempt would have blocked and no readiness was reported since, so a new
    // operation waits for readiness without trying first.
    bool blocked = false;
  };

  int Issue(Queue& queue, PendingOperation&& operation, DWORD* bytes);
  bool Attempt(PendingOperation& operation, int& nativeError);
  void FinishAccept(PendingOperation& operation, int& nativeError);
  void Drive(Queue& queue);
  void Complete(const PendingOperation& operation, DWORD error);
  void CancelAll(Queue& queue);
  int StartWatching();
  // Installs an accepted native socket in place of this socket's own; false when it was closed.
  bool InstallAccepted(int fd);
  void CancelAcceptsInto(const SocketObject* target);
  void ForgetListener();

  // Where the socket is in its life. A datagram socket goes from Created to Bound (by bind or
  // its first send) and to Closed; a stream socket:
  //   Created -> Bound (bind)
  //   Bound -> Listening (listen) | Connecting (a connect in progress) | Connected (at once)
  //   Connecting -> Connected (the connect succeeded) | Bound (it failed; it may be tried again)
  //   Created -> Connected (the target of an accept, once a connection is installed in it)
  //   any -> Closed (closesocket)
  // The shutdown and reset marks say what is left of a connected socket.
  enum class Phase { Created, Bound, Listening, Connecting, Connected, Closed };
  bool HasAddress() const { return phase_ != Phase::Created && phase_ != Phase::Closed; }
  // A stream operation that needs the connection; 0 when it may go on.
  int NeedsConnection() const;

  std::mutex mutex_;
  HANDLE handle_ = nullptr;
  int fd_;
  const int family_;
  const int type_;
  Phase phase_ = Phase::Created;
  bool receiveShut_ = false;  // shutdown(SD_RECEIVE or SD_BOTH) was called
  bool sendShut_ = false;     // shutdown(SD_SEND or SD_BOTH) was called
  bool reset_ = false;        // the peer reset the connection: every later transfer fails
  bool watched_ = false;      // a readiness set watches the native socket
  std::shared_ptr<CompletionPort> port_;
  ULONG_PTR key_ = 0;
  Queue reads_;   // receives and accepts, in issue order
  Queue writes_;  // sends, the connect, and an end of stream waiting for the sends before it
  std::shared_ptr<SocketObject> acceptingOn_;  // the listener whose pending accept targets this socket
};

inline std::shared_ptr<SocketObject> FindSocket(SOCKET s) {
  return LookupHandleAs<SocketObject>(reinterpret_cast<HANDLE>(s));
}

}  // namespace win32
