// One overlapped operation of a socket, and the native I/O that performs it. Included only by
// code on the system's socket headers.
#pragma once

#include <sys/uio.h>

#include <memory>
#include <vector>

#include "native_address.h"
#include "win32/socket_types.h"

namespace win32 {

class SocketObject;

// An operation's buffers in the native layout: a few in place, more on the heap, so that the
// common operation allocates nothing for them.
class IoVectors {
 public:
  IoVectors() = default;
  IoVectors(const WSABUF* buffers, DWORD count);
  iovec* data() { return count_ <= kInPlace ? inPlace_ : spilled_.data(); }
  size_t size() const { return count_; }
  iovec& operator[](size_t index) { return data()[index]; }

 private:
  static constexpr size_t kInPlace = 4;
  iovec inPlace_[kInPlace] = {};
  std::vector<iovec> spilled_;
  size_t count_ = 0;
};

struct PendingOperation {
  enum class Kind { Receive, ReceiveFrom, Accept, Send, SendTo, Connect, ShutdownSend };

  PendingOperation(Kind kind, OVERLAPPED* overlapped, IoVectors buffers = {})
      : kind(kind), overlapped(overlapped), buffers(std::move(buffers)) {}

  // Does what can be done on fd without blocking: false when the rest would block; true when
  // the operation ended, with nativeError 0 or the errno it ended with.
  bool Attempt(int fd, int& nativeError);

  Kind kind;
  OVERLAPPED* overlapped;       // null for the end of stream after earlier sends
  IoVectors buffers;            // a stream send: what is left to write, from first on
  size_t first = 0;
  DWORD transferred = 0;
  NativeAddress address;        // SendTo and Connect: the peer; Accept: the accepted client
  void* from = nullptr;         // ReceiveFrom: where the sender's address goes
  int* fromLength = nullptr;
  std::shared_ptr<SocketObject> target;  // Accept: the socket the connection goes under
  char* output = nullptr;                // Accept: the two address slots
  DWORD localSlot = 0;
  DWORD remoteSlot = 0;
  int accepted = -1;            // Accept: the native socket of the accepted connection
  bool connecting = false;      // Connect: the native connect was started

 private:
  bool Receive(int fd, int& nativeError);
  bool Send(int fd, int& nativeError);
  bool SendTo(int fd, int& nativeError);
  bool Accept(int fd, int& nativeError);
  bool Connect(int fd, int& nativeError);
};

}  // namespace win32
