// An epoll set over native sockets, edge-triggered, and the performing of the operations that
// wait on a socket once it is ready. An event names the socket's handle, not the object: one
// that arrives after the socket was closed finds nothing. Any thread may wait on the set; each
// event goes to one of them.
#pragma once

#include <atomic>
#include <cstdint>

#include "win32/types.h"

namespace win32 {

class ReadinessSet {
 public:
  // Receives the events of descriptors watched under a tag.
  class TagListener {
   public:
    virtual void OnTagged(std::uint64_t tag) = 0;

   protected:
    ~TagListener() = default;
  };

  ReadinessSet();
  ~ReadinessSet();
  ReadinessSet(const ReadinessSet&) = delete;
  ReadinessSet& operator=(const ReadinessSet&) = delete;

  bool Valid() const { return epoll_ >= 0 && wake_ >= 0; }
  // The set's own descriptor: readable while it holds events.
  int Descriptor() const { return epoll_; }
  // Reports readiness of fd to the socket under handle from now on; false when it cannot.
  bool Watch(int fd, HANDLE handle);
  // Watches another descriptor for input, one event at a time: after each it must be armed
  // again. The tag is odd, which no handle is.
  bool WatchTagged(int fd, std::uint64_t tag);
  bool ArmTagged(int fd, std::uint64_t tag);
  // Waits up to milliseconds (-1: no limit) for events, or until Interrupt, and performs the
  // waiting operations of every socket that became ready; tagged events go to listener. When
  // asleep is given, it is cleared as soon as the wait returns, before anything is performed:
  // from then on the thread needs no Interrupt to look again.
  void WaitAndPerform(int milliseconds, TagListener* listener = nullptr, std::atomic<bool>* asleep = nullptr);
  // Ends a wait of another thread early.
  void Interrupt();

 private:
  int epoll_;
  int wake_;  // an eventfd in the set, edge-triggered: each write ends one wait
};

}  // namespace win32
