// What the tap knows of each socket, by descriptor: the socket it was learnt for (its cookie, so a
// descriptor reused behind the tap's back is noticed), its kind, the endpoint id kestrixd gave,
// the token of its injected datagrams, and the addresses it stands in for: the peer it keeps for a
// UDP socket it "connected", and for a TCP socket the client redirected, where the connect went
// and what the program asked for.
//
// Every wrapped call reads the table, also from signal handlers, which may interrupt a thread of
// their own process anywhere, in the middle of the table's code too. So reading takes no lock:
// each slot is a sequence lock whose readers copy the entry word by word and try again when a
// write came in between, and whose writers (a connect, a close, a UDP "connect": rare) block
// every signal while they write, so that no handler of their own thread ever sees a write half
// done. Reading costs no system call. A fork waits for the writes under way, so that the child's
// copy of the table has none half done.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <cstdint>

#include "tap_protocol.h"

namespace kestrixtap {

enum class SocketKind : std::uint32_t { kNone = 0, kOther = 1, kTcp = 2, kUdp = 3 };

// What a slot says about its socket in one word, without the entry: the quick test of every call.
enum Marks : std::uint32_t {
  kKnown = 1,      // there is an entry
  kDatagrams = 2,  // a UDP socket with a token or a kept peer: its reads and writes are the tap's
  kRedirected = 4, // a TCP socket connected elsewhere than the program asked
};

struct SocketEntry {
  SocketKind kind = SocketKind::kNone;
  std::uint64_t cookie = 0;
  std::uint64_t id = 0;  // 0: kestrixd has given none
  std::int32_t owner = 0;  // the process that was given the id
  std::uint32_t ownerHello = 0;  // the link's hello under which kestrixd last took it for the owner
  bool hasToken = false;
  bool hasPeer = false;     // UDP: the peer of connect; TCP: where the connect went
  bool redirected = false;  // TCP: the peer is not what the program asked for
  std::uint8_t token[kTokenSize] = {};
  std::uint8_t peer[kAddressSize] = {};   // as a record's address field
  std::uint8_t asked[kAddressSize] = {};  // TCP: the destination the program asked for
  std::uint8_t shownLocal[kAddressSize] = {};  // TCP: the local address it would have had there
  // UDP: the destination kestrixd's rules last let this socket's datagrams pass to, for this
  // process (passedBy) while the status page shows that generation (0: none).
  std::uint8_t passedTo[kAddressSize] = {};
  std::int32_t passedBy = 0;
  std::uint32_t passedGeneration = 0;

  std::uint32_t MarksOf() const;
};

class SocketSlots {
 public:
  static SocketSlots& Instance();
  // Whether the descriptor has a slot at all.
  bool Holds(int fd) const { return At(fd) != nullptr; }
  // The slot's marks (0 without an entry) with one atomic load.
  std::uint32_t Marks(int fd) const;
  bool Get(int fd, SocketEntry& entry) const;
  void Set(int fd, const SocketEntry& entry);
  // Takes the entry out, leaving none.
  bool Take(int fd, SocketEntry& entry);

 private:
  static constexpr int kWords = (sizeof(SocketEntry) + 7) / 8;
  struct Slot {
    std::atomic<std::uint32_t> sequence{0};  // odd while a writer is at work
    std::atomic<std::uint32_t> marks{0};
    std::atomic<std::uint64_t> words[kWords];
  };
  // Blocks the thread's signals and takes the slot from other writers.
  class Writing;
  SocketSlots();
  Slot* At(int fd) const;

  Slot* slots_ = nullptr;
};

}  // namespace kestrixtap
