// The tapped programs' UDP sockets. A datagram a rule filters is taken from the program and
// reported (the socket's creation once per client, then the datagram); the socket, passed along
// with its first datagram, stays with us: a datagram the client sends on leaves from the
// program's own socket, and one it injects reaches that socket from a loopback socket of ours
// with the socket's token in front. Runs on kestrixd's one thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>

#include "driver_records.h"
#include "tap_protocol.h"
#include "tap_records.h"

namespace kestrixd {

class TapUdpSockets {
 public:
  explicit TapUdpSockets(TapRecords& records) : records_(records) {}
  ~TapUdpSockets();
  TapUdpSockets(const TapUdpSockets&) = delete;
  TapUdpSockets& operator=(const TapUdpSockets&) = delete;

  // Binds the loopback sockets injected datagrams come from; false without an IPv4 one (a
  // system without IPv6 has no IPv6 one).
  bool Open();
  // The device got a new client: every socket is reported to it again before its next datagram,
  // and nothing is waiting for it yet.
  void ClientOpened();
  // Takes the program's datagram for the client when a rule filters it, filling the reply;
  // `passed`, the program's socket, is ours once this returns true, the caller's otherwise.
  bool TakeDatagram(pid_t pid, const kestrixtap::Request& request, const std::uint8_t* data, std::size_t size,
                    int passed, kestrixtap::Reply& reply);
  // A later datagram of a socket we have, which the program did not wait for: the client's when a
  // rule filters it, else sent from the socket as the program would have sent it.
  void PostedDatagram(pid_t pid, const kestrixtap::Request& request, const std::uint8_t* data, std::size_t size);
  // A record of a batch the client has just been handed.
  void Delivered(const RecordHeader& header);
  void Gone(std::uint64_t id);
  void ProcessEnded(pid_t pid);
  // A record the client wrote and the driver took: a datagram to send on or inject.
  void ClientRecord(const RecordHeader& header, const std::uint8_t* payload);

 private:
  struct UdpSocket {
    int fd;  // the program's socket, passed to us: what the client sends on leaves from it
    pid_t pid;
    std::uint8_t local[kAddressSize];
    std::uint8_t token[kestrixtap::kTokenSize];
    std::uint64_t reportedTo;  // the client that was told of it (record 8)
    std::size_t held = 0;      // its datagrams queued for the client and not handed to it yet
  };

  // Queues the datagram for the client (after the socket's creation when this client has not
  // heard of it); false when the device cannot take it.
  bool Report(std::uint64_t id, UdpSocket& socket, const std::uint8_t* remote, const std::uint8_t* data,
              std::size_t size);
  void Inject(const UdpSocket& socket, const std::uint8_t* payload, std::size_t size);
  void SendOn(const UdpSocket& socket, const std::uint8_t* payload, std::size_t size);

  TapRecords& records_;
  int injector4_ = -1;
  int injector6_ = -1;
  std::uint64_t client_ = 0;  // counts the clients the device has had
  std::map<std::uint64_t, UdpSocket> sockets_;
};

}  // namespace kestrixd
