// The hidden reactor thread: one epoll set, edge-triggered, over every socket that has an
// operation waiting. The thread only performs the waiting I/O (SocketObject::OnReady), which
// posts completions; it runs no code of the layers above and takes none of their locks.
#pragma once

#include "win32/types.h"

namespace win32 {

class SocketReactor {
 public:
  static SocketReactor& Instance();
  // Reports readiness of fd to the socket under handle from now on; false when it cannot.
  bool Watch(int fd, HANDLE handle);

 private:
  SocketReactor();
  void Run();

  int epoll_;
};

}  // namespace win32
