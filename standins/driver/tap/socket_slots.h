// What the tap knows of each socket, by descriptor: the socket it was learnt for (its cookie, so a
// descriptor reused behind the tap's back is noticed), its kind, the endpoint id kestrixd gave,
// the token of its injected datagrams and the peer the tap keeps for a UDP socket it "connected".
// Lock-free to look at while a descriptor has no entry; each entry has a short spin lock.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>

#include "tap_protocol.h"

namespace kestrixtap {

enum class SocketKind : std::uint32_t { kNone = 0, kOther = 1, kTcp = 2, kUdp = 3 };

struct SocketEntry {
  SocketKind kind = SocketKind::kNone;
  std::uint64_t cookie = 0;
  std::uint64_t id = 0;  // 0: kestrixd has given none
  int owner = 0;         // the process that was given the id
  bool hasToken = false;
  std::uint8_t token[kTokenSize] = {};
  bool hasPeer = false;  // UDP: the peer of connect; TCP: where the connect went
  sockaddr_storage peer = {};
  socklen_t peerLength = 0;
};

class SocketSlots {
 public:
  static SocketSlots& Instance();
  // No entry: the quick test of every read and write.
  bool Empty(int fd) const;
  bool Get(int fd, SocketEntry& entry) const;
  void Set(int fd, const SocketEntry& entry);
  // Takes the entry out, leaving none.
  bool Take(int fd, SocketEntry& entry);

 private:
  struct Slot {
    mutable std::atomic<std::uint32_t> lock{0};
    std::atomic<std::uint32_t> used{0};
    SocketEntry entry;
  };
  SocketSlots();
  Slot* At(int fd) const;
  static void Lock(const Slot& slot);
  static void Unlock(const Slot& slot);

  Slot* slots_ = nullptr;
};

}  // namespace kestrixtap
