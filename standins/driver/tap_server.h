// kestrixd's side of the connection tap: "<name>.tap", where tapped programs hand over their TCP
// connects and UDP datagrams. Each becomes the records the driver would send for it (after the
// rule list: what no rule indicates goes on without a word to the client), and the client's
// answers are carried out: the connect goes where the client answered, a datagram the client
// sends on leaves from the program's own socket, a datagram it injects reaches that socket from
// a loopback socket of ours with the socket's token in front.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "device_server.h"
#include "driver_device.h"
#include "endpoints.h"
#include "event_loop.h"
#include "record_log.h"
#include "tap_protocol.h"
#include "win32/posix_ops.h"

namespace kestrixd {

class TapServer {
 public:
  TapServer(EventLoop& loop, std::string socketPath, DeviceServer& device, DriverDevice& driver, Endpoints& endpoints,
            RecordLog& log);
  ~TapServer();
  TapServer(const TapServer&) = delete;
  TapServer& operator=(const TapServer&) = delete;

  bool Listen();
  // The device got or lost its client: tapped programs read it from the status page.
  void ClientChanged(bool open);
  // A record the client wrote and the driver took: datagrams for the tap's endpoints.
  void ClientRecord(const RecordHeader& header, const std::uint8_t* payload);

 private:
  struct Connection {
    pid_t pid;
    std::uint64_t serial;
  };
  struct UdpSocket {
    int fd;  // the program's socket, passed to us: what the client sends on leaves from it
    pid_t pid;
    std::uint8_t local[kAddressSize];
    std::uint8_t token[kestrixtap::kTokenSize];
    std::uint64_t reportedTo;  // the client that was told of it (record 8)
  };
  struct Process {
    int pidfd = -1;  // readable once the process has ended
    std::set<std::uint64_t> tcp;
    std::set<std::uint64_t> udp;
  };

  void Accept();
  void OnReadable(int fd);
  void DropConnection(int fd);
  void Dispatch(int fd, const kestrixtap::Request& request, const std::uint8_t* data, std::size_t size, int passed);
  void SendReply(int fd, const kestrixtap::Reply& reply, int passFd = -1);
  void AskConnect(int fd, const kestrixtap::Request& request);
  void Established(const kestrixtap::Request& request, pid_t pid);
  void TcpGone(std::uint64_t id);
  bool TakeDatagram(const kestrixtap::Request& request, const std::uint8_t* data, std::size_t size, int passed,
                    pid_t pid, kestrixtap::Reply& reply);
  void UdpGone(std::uint64_t id);
  bool Filtered(std::int32_t protocol, std::uint32_t flag, pid_t pid, const std::uint8_t* local,
                const std::uint8_t* remote, std::uint32_t& flags) const;
  bool Deliver(std::int32_t code, std::uint64_t id, const void* payload, std::size_t size);
  void Watch(pid_t pid);
  void ProcessEnded(pid_t pid);
  void Inject(const UdpSocket& socket, const std::uint8_t* payload, std::size_t size);
  void SendOn(const UdpSocket& socket, const std::uint8_t* payload, std::size_t size);

  EventLoop& loop_;
  const std::string socketPath_;
  DeviceServer& device_;
  DriverDevice& driver_;
  Endpoints& endpoints_;
  RecordLog& log_;
  win32::posix::PrivateListener listener_;
  int pageFd_ = -1;
  kestrixtap::StatusPage* page_ = nullptr;
  int injector4_ = -1;
  int injector6_ = -1;
  std::uint64_t client_ = 0;  // counts the clients the device has had
  std::uint64_t nextSerial_ = 1;
  std::map<int, Connection> connections_;
  std::map<std::uint64_t, UdpSocket> udp_;
  std::map<std::uint64_t, pid_t> tcp_;
  std::map<pid_t, Process> processes_;
  Bytes buffer_;
};

}  // namespace kestrixd
