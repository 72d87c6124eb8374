// kestrixd's side of the connection tap: "<name>.tap", where tapped programs hand over their TCP
// connects and UDP datagrams. Each becomes the records the driver would send for it (after the
// rule list: what no rule indicates goes on without a word to the client), and the client's
// answers are carried out. This is the socket itself: it accepts the programs, reads their
// requests and dispatches them, and writes one reply to each but a posted datagram, in order;
// the connects, the datagrams and the programs' ends are kept by the parts it owns. Runs on
// kestrixd's one thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

#include "device_server.h"
#include "driver_device.h"
#include "endpoints.h"
#include "event_loop.h"
#include "record_log.h"
#include "tap_process_watch.h"
#include "tap_protocol.h"
#include "tap_records.h"
#include "tap_status_page.h"
#include "tap_tcp_connects.h"
#include "tap_udp_sockets.h"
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
  // What the rules match may have changed: the passes the tapped programs keep end.
  void MatchChanged(std::uint32_t generation) { page_.SetGeneration(generation); }
  // A record the client wrote and the driver took: datagrams for the tap's endpoints.
  void ClientRecord(const RecordHeader& header, const std::uint8_t* payload);
  // A record of a batch the client has just been handed.
  void Delivered(const RecordHeader& header) { udp_.Delivered(header); }

 private:
  struct Connection {
    pid_t pid;
    std::uint64_t serial;  // tells a connection from a later one on the same descriptor
  };

  void Accept();
  void OnReadable(int fd);
  void DropConnection(int fd);
  void Dispatch(int fd, const kestrixtap::Request& request, const std::uint8_t* data, std::size_t size, int passed);
  void SendReply(int fd, const kestrixtap::Reply& reply, int passFd = -1);
  void ProcessEnded(pid_t pid);

  EventLoop& loop_;
  const std::string socketPath_;
  DeviceServer& device_;
  TapRecords records_;
  TapStatusPage page_;
  TapTcpConnects tcp_;
  TapUdpSockets udp_;
  TapProcessWatch processes_;
  win32::posix::PrivateListener listener_;
  std::uint64_t nextSerial_ = 1;
  std::map<int, Connection> connections_;
  Bytes buffer_;
};

}  // namespace kestrixd
