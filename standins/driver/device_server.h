// The driver's device: the listening socket "CtrlSM<name>", the one client that may hold it
// open, the two shared buffers, the client's pending reads and the batches waiting for them.
// What the requests mean is the caller's (Callbacks); this class only speaks the frames. A
// client's open brings it a second lane (a socket passed with the greeting) for the requests
// its callers wait for; every request is answered on the lane it came by.
#pragma once

#include <deque>
#include <functional>
#include <list>
#include <string>

#include "driver_records.h"
#include "event_loop.h"
#include "shared_buffer.h"
#include "win32/device_frames.h"
#include "win32/posix_ops.h"

namespace kestrixd {

struct Reply {
  std::int32_t status;  // NTSTATUS; STATUS_PENDING: the request is left unanswered
  std::uint64_t information;
  Bytes output;
};

class DeviceServer {
 public:
  struct Callbacks {
    std::function<Reply(std::uint32_t code, const Bytes& input, std::uint32_t outputLength)> control;
    // total: the 8-byte value written; the record lies at the start of the outbound buffer.
    std::function<Reply(std::uint64_t total, const std::uint8_t* buffer, std::size_t size)> write;
    std::function<void(bool open)> clientChanged;
    // A record of a batch that a read has just completed with: the client has it now.
    std::function<void(const RecordHeader& header)> delivered;
  };

  DeviceServer(EventLoop& loop, std::string socketPath, Callbacks callbacks);
  ~DeviceServer();
  DeviceServer(const DeviceServer&) = delete;
  DeviceServer& operator=(const DeviceServer&) = delete;

  bool Listen();
  // Sizes of the buffers the next client gets.
  void SetBufferSizes(std::size_t inbound, std::size_t outbound);
  bool HasClient() const { return client_ >= 0; }
  std::size_t InboundSize() const { return HasClient() ? inbound_.Size() : inboundSize_; }
  std::size_t OutboundSize() const { return HasClient() ? outbound_.Size() : outboundSize_; }

  // A record delivered with others in a batch of whole records. Records telling that the driver
  // can take more datagrams (codes 12 and 13) pass the datagram records queued just before
  // them: they carry no data, and a client far behind on a flood learns at once that it may
  // send again.
  bool QueueRecord(Bytes record, std::string& error);
  // Raw bytes delivered as a batch of their own, the read reporting count bytes; the read
  // completes with readBytes of its 8 (fewer for a malformed completion).
  bool QueueBatch(Bytes bytes, std::uint64_t count, std::string& error, std::uint64_t readBytes = 8);

 private:
  struct PendingRead {
    std::uint64_t sequence;
    int lane;
  };
  struct Batch {
    Bytes bytes;
    bool raw;
    std::uint64_t count;
    std::uint32_t readBytes;
  };

  void Accept();
  void OnClientReadable(int lane);
  void Dispatch(const win32::device::Frame& frame, int lane);
  void DropClient();
  bool Send(int lane, std::uint64_t sequence, std::uint32_t code, const Reply& reply, const int* files = nullptr,
            std::size_t fileCount = 0);
  bool SendPending(int lane, std::uint64_t sequence);
  void Deliver();
  void PopFront();
  bool CanQueue(std::size_t size, std::string& error) const;

  EventLoop& loop_;
  const std::string socketPath_;
  Callbacks callbacks_;
  win32::posix::PrivateListener listener_;
  int client_ = -1;
  int waitLane_ = -1;  // the client's second lane
  std::size_t inboundSize_ = 1 << 20;
  std::size_t outboundSize_ = 1 << 20;
  SharedBuffer inbound_;
  SharedBuffer outbound_;
  std::deque<PendingRead> pendingReads_;
  bool inboundInUse_ = false;  // the last batch stays untouched until the next read arrives
  std::list<Batch> batches_;
  // The first of the datagram records (codes 10 and 11) that end the queue, where a flow
  // record goes in; batches_.end() when the queue does not end with one.
  std::list<Batch>::iterator datagramRun_ = batches_.end();
};

}  // namespace kestrixd
