// The hidden reactor thread. The threads that wait on a completion port wait for its sockets'
// readiness themselves; this thread does the I/O of the sockets no port waits for: those with
// no port, and those of a port no thread has waited on for a while (its threads are busy, or
// gone), so that overlapped I/O goes on with no thread waiting, as on Windows. It only
// performs the waiting operations, which post completions; it runs no code of the layers above
// and takes none of their locks.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "readiness_set.h"

namespace win32 {

class CompletionPort;

class SocketReactor : private ReadinessSet::TagListener {
 public:
  static SocketReactor& Instance();
  // Reports readiness of fd to the socket under handle, a socket without a port; false when it cannot.
  bool Watch(int fd, HANDLE handle);
  // Looks after the sockets of the port from now on, whenever no thread waits on it.
  void AddPort(std::weak_ptr<CompletionPort> port, std::shared_ptr<ReadinessSet> readiness);

 private:
  struct PortEntry {
    std::weak_ptr<CompletionPort> port;
    std::shared_ptr<ReadinessSet> readiness;  // its descriptor stays valid while watched here
    bool watched = false;                     // registered in the reactor's own set
  };

  SocketReactor();
  void Run();
  void TakeAddedPorts();
  // Takes over the sockets of each port no thread waited on since the last look.
  void LookAtPorts();
  void Serve(PortEntry& entry, const std::shared_ptr<CompletionPort>& port);
  void OnTagged(std::uint64_t tag) override;

  ReadinessSet sockets_;
  std::mutex addedMutex_;  // a leaf: taken under a socket's lock
  std::vector<PortEntry> added_;
  std::vector<PortEntry> ports_;  // the reactor thread's own; the tag of entry i is 2 * i + 3
};

}  // namespace win32
