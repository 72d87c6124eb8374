// A plain socket of the system, the real peer that the tests set against the layer's sockets.
// Families and addresses here are the Windows ones (2 and 23), so that tests that include
// <winsock2.h> can use it; this header includes neither socket API.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace loopback {

constexpr int kFamilyInet = 2;
constexpr int kFamilyInet6 = 23;

class Peer {
 public:
  // A TCP connection to the loopback address of the family; ok() false when it failed.
  static Peer Connect(int family, std::uint16_t port);
  // The same from a given local port (0: any), as a redirected game connection comes.
  static Peer ConnectFrom(int family, std::uint16_t port, std::uint16_t localPort);
  // A UDP socket bound to the loopback address of the family, on a port of its own.
  static Peer Datagram(int family);
  Peer(Peer&& other) noexcept;
  Peer& operator=(Peer&& other) noexcept;
  ~Peer();

  bool ok() const { return fd_ >= 0; }
  // The errno of a connection or socket that could not be made.
  int error() const { return error_; }
  std::uint16_t LocalPort() const;
  bool SendAll(const void* data, std::size_t length);
  // Reads until length bytes arrived; false on end of stream or error first.
  bool ReceiveExact(void* data, std::size_t length);
  // Reads until the end of stream; false on an error.
  bool ReceiveToEnd(std::string& data);
  void ShutdownSend();
  // The other end's system has taken everything sent and the end of stream after it (the
  // connection waits in FIN_WAIT2), whether or not its program has read them yet.
  bool EndAcknowledged() const;
  // Receives and sends that wait longer than this fail, so a test that goes wrong ends.
  void SetTimeout(int seconds);
  // Closes with a reset instead of an orderly end of stream.
  void Reset();
  bool SendTo(const void* data, std::size_t length, std::uint16_t port);
  // One datagram; its sender's port goes to fromPort. -1 on error.
  long ReceiveFrom(void* data, std::size_t capacity, std::uint16_t& fromPort);

 private:
  Peer(int fd, int family, int error) : fd_(fd), family_(family), error_(error) {}
  int fd_;
  int family_;
  int error_;
};

}  // namespace loopback
