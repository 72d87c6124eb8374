/*
 * Serves the device socket to at most one client. Accept greets with a Hello frame and, on
 * success, passes a second lane and creates the two shared buffers. Dispatch takes frames from
 * either lane, answers buffer mapping itself and hands controls and writes to the callbacks. Reads
 * wait in pendingReads_ while QueueRecord and QueueBatch fill batches_; Deliver copies the front
 * batch into the inbound buffer and completes the oldest read. Any failed send or receive reaches
 * DropClient, which clears all of this.
 */
#include "device_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "loop_listener.h"
#include "win32/ntstatus.h"
#include "win32/posix_ops.h"

namespace kestrixd {

using win32::device::Frame;
using win32::device::FrameHeader;
using win32::device::FrameKind;

namespace {
// How long a reply may wait for room in the client's socket before the client counts as gone.
constexpr int kSendPatienceMs = 10000;

// Reads the code from a record's first bytes. A record shorter than a header gets -1, so it counts
// as neither a datagram nor a flow record.
std::int32_t CodeOf(const Bytes& record) {
  std::int32_t code = -1;
  if (record.size() >= kHeaderSize) std::memcpy(&code, record.data(), sizeof code);
  return code;
}
}  // namespace

DeviceServer::DeviceServer(EventLoop& loop, std::string socketPath, Callbacks callbacks)
    : loop_(loop), socketPath_(std::move(socketPath)), callbacks_(std::move(callbacks)) {}

DeviceServer::~DeviceServer() {
  DropClient();
  listener_.Close();
}

bool DeviceServer::Listen() {
  listener_ = ListenOnLoop(loop_, socketPath_, SOCK_SEQPACKET, [this] { Accept(); });
  return static_cast<bool>(listener_);
}

void DeviceServer::SetBufferSizes(std::size_t inbound, std::size_t outbound) {
  inboundSize_ = inbound;
  outboundSize_ = outbound;
}

void DeviceServer::Accept() {
  int socket = accept4(listener_.Fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (socket < 0) return;
  // A client that closed the device just before opening it again has its end of stream
  // waiting here already: take it before deciding whether the device is busy.
  if (HasClient()) OnClientReadable(client_);
  FrameHeader hello{static_cast<std::uint32_t>(FrameKind::Hello), STATUS_SUCCESS, 0, 0, 0, 0, 0, 0};
  int lanes[2] = {-1, -1};
  // A connection that arrives while a client holds the device is denied, and the current client is
  // left untouched.
  if (!win32::posix::PeerIsTrusted(socket) || HasClient()) {
    hello.status = STATUS_ACCESS_DENIED;
  } else if (!inbound_.Create("kestrix-inbound", inboundSize_) || !outbound_.Create("kestrix-outbound", outboundSize_) ||
             socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, lanes) != 0) {
    hello.status = STATUS_UNSUCCESSFUL;
  }
  bool granted = hello.status == STATUS_SUCCESS;
  bool greeted = win32::device::SendFrame(socket, hello, nullptr, granted ? &lanes[1] : nullptr, granted ? 1 : 0);
  if (lanes[1] >= 0) close(lanes[1]);
  if (!granted || !greeted) {
    close(socket);
    if (lanes[0] >= 0) close(lanes[0]);
    // Buffers are released only when no client holds them, so a denied connection does not take
    // the active client's buffers.
    if (!HasClient()) {
      inbound_.Release();
      outbound_.Release();
    }
    return;
  }
  client_ = socket;
  waitLane_ = lanes[0];
  loop_.Watch(client_, [this, socket](std::uint32_t) { OnClientReadable(socket); });
  loop_.Watch(waitLane_, [this, lane = waitLane_](std::uint32_t) { OnClientReadable(lane); });
  if (callbacks_.clientChanged) callbacks_.clientChanged(true);
}

void DeviceServer::OnClientReadable(int lane) {
  Frame frame;
  const int client = client_;
  // Stops once the client this call started with has been dropped, which can happen inside
  // Dispatch.
  while (client_ >= 0 && client_ == client) {
    int received = win32::device::ReceiveFrame(lane, frame);
    if (received == 1) {
      Dispatch(frame, lane);
      // Files that came with the frame are closed after dispatch, so none stay open.
      for (int file : frame.files) close(file);
      continue;
    }
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // End of stream or any other receive error drops the client, and that also ends the loop.
    DropClient();
  }
}

void DeviceServer::Dispatch(const Frame& frame, int lane) {
  const FrameHeader& header = frame.header;
  switch (static_cast<FrameKind>(header.kind)) {
    case FrameKind::Ioctl:
      if (header.code == win32::device::kMapBuffers) {
        if (header.outputLength < kMapBuffersAnswerSize) {
          Send(lane, header.sequence, header.code, {STATUS_BUFFER_TOO_SMALL, 0, {}});
          return;
        }
        // The answer holds four 64-bit values, with the inbound size second and the outbound size
        // fourth, and carries both buffers' files.
        std::uint64_t values[4] = {0, inbound_.Size(), 0, outbound_.Size()};
        Reply reply{STATUS_SUCCESS, sizeof values, Bytes(sizeof values)};
        std::memcpy(reply.output.data(), values, sizeof values);
        int files[2] = {inbound_.File(), outbound_.File()};
        Send(lane, header.sequence, header.code, reply, files, 2);
        return;
      }
    {
      Reply reply = callbacks_.control(header.code, frame.payload, header.outputLength);
      // STATUS_PENDING sends nothing and leaves the request open.
      if (reply.status != STATUS_PENDING) Send(lane, header.sequence, header.code, reply);
      return;
    }
    case FrameKind::Read:
      // A read needs room for the 8-byte count it completes with.
      if (header.outputLength < 8) {
        Send(lane, header.sequence, 0, {STATUS_INVALID_PARAMETER, 0, {}});
        return;
      }
      pendingReads_.push_back({header.sequence, lane});
      // A new read means the client has finished with the last batch, so the buffer may be
      // overwritten.
      inboundInUse_ = false;
      Deliver();
      // If Deliver did not complete this read, it is still the last one queued. The client is then
      // told the read is pending, unless it asked for completion only.
      if (!pendingReads_.empty() && pendingReads_.back().sequence == header.sequence &&
          !(header.flags & win32::device::kCompleteOnly))
        SendPending(lane, header.sequence);
      return;
    case FrameKind::Write: {
      std::uint64_t total = 0;
      if (frame.payload.size() != sizeof total) {
        Send(lane, header.sequence, 0, {STATUS_INVALID_PARAMETER, 0, {}});
        return;
      }
      std::memcpy(&total, frame.payload.data(), sizeof total);
      Send(lane, header.sequence, 0, callbacks_.write(total, outbound_.Data(), outbound_.Size()));
      return;
    }
    case FrameKind::Cancel:
      for (auto it = pendingReads_.begin(); it != pendingReads_.end(); ++it) {
        if (it->sequence == header.sequence) {
          pendingReads_.erase(it);
          break;
        }
      }
      return;
    default:
      return;
  }
}

bool DeviceServer::Send(int lane, std::uint64_t sequence, std::uint32_t code, const Reply& reply, const int* files,
                        std::size_t fileCount) {
  FrameHeader header{static_cast<std::uint32_t>(FrameKind::Complete), reply.status, sequence, code, 0,
                     reply.information, static_cast<std::uint32_t>(reply.output.size()), 0};
  // When the socket is full, it waits up to kSendPatienceMs for room and retries. Any other
  // failure, or a timeout, drops the client.
  while (client_ >= 0) {
    if (win32::device::SendFrame(lane, header, reply.output.data(), files, fileCount)) return true;
    pollfd room{lane, POLLOUT, 0};
    if ((errno != EAGAIN && errno != EWOULDBLOCK) || poll(&room, 1, kSendPatienceMs) <= 0) break;
  }
  DropClient();
  return false;
}

bool DeviceServer::SendPending(int lane, std::uint64_t sequence) {
  FrameHeader header{static_cast<std::uint32_t>(FrameKind::Pending), STATUS_PENDING, sequence, 0, 0, 0, 0, 0};
  // There is no retry here: a pending notice that cannot be sent at once drops the client.
  if (client_ >= 0 && win32::device::SendFrame(lane, header, nullptr)) return true;
  DropClient();
  return false;
}

void DeviceServer::PopFront() {
  // Moves datagramRun_ off the front before the erase, so it never points at a removed element.
  if (datagramRun_ == batches_.begin()) ++datagramRun_;
  batches_.pop_front();
}

void DeviceServer::Deliver() {
  // Each pass fills the inbound buffer with the front batch and completes the oldest read.
  // inboundInUse_ then stops the loop until the next read arrives.
  while (client_ >= 0 && !pendingReads_.empty() && !inboundInUse_ && !batches_.empty()) {
    std::uint64_t count = 0;
    std::uint32_t readBytes = sizeof count;
    if (batches_.front().raw) {
      Batch& batch = batches_.front();
      std::memcpy(inbound_.Data(), batch.bytes.data(), batch.bytes.size());
      count = batch.count;
      readBytes = batch.readBytes;
      PopFront();
    } else {
      // Packs whole records while they fit. With a 1 MiB buffer, records of 600 KiB and 500 KiB go
      // out in separate reads. CanQueue keeps each record within the buffer, so the first one
      // always fits.
      while (!batches_.empty() && !batches_.front().raw && count + batches_.front().bytes.size() <= inbound_.Size()) {
        Bytes& record = batches_.front().bytes;
        std::memcpy(inbound_.Data() + count, record.data(), record.size());
        if (callbacks_.delivered) {
          RecordHeader header;
          std::memcpy(&header, record.data(), sizeof header);
          callbacks_.delivered(header);
        }
        count += record.size();
        PopFront();
      }
    }
    PendingRead read = pendingReads_.front();
    pendingReads_.pop_front();
    inboundInUse_ = true;
    // The read completes with the first readBytes bytes of the 64-bit count; record batches use
    // all 8.
    Reply reply{STATUS_SUCCESS, readBytes, Bytes(readBytes)};
    if (readBytes) std::memcpy(reply.output.data(), &count, readBytes);
    Send(read.lane, read.sequence, 0, reply);
  }
}

bool DeviceServer::CanQueue(std::size_t size, std::string& error) const {
  if (!HasClient()) {
    error = "no client has the device open";
    return false;
  }
  if (size > inbound_.Size()) {
    error = "larger than the inbound buffer";
    return false;
  }
  return true;
}

bool DeviceServer::QueueRecord(Bytes record, std::string& error) {
  if (!CanQueue(record.size(), error)) return false;
  std::int32_t code = CodeOf(record);
  Batch batch{std::move(record), false, 0, sizeof(std::uint64_t)};
  // Flow records go in before the datagram run that ends the queue: [other, D1, D2] plus a flow
  // record F becomes [other, F, D1, D2]. With no run, F goes at the end.
  if (code == kUdpCanReceive || code == kUdpCanSend) {
    batches_.insert(datagramRun_, std::move(batch));
  } else {
    auto queued = batches_.insert(batches_.end(), std::move(batch));
    bool datagram = code == kUdpReceive || code == kUdpSend;
    if (!datagram)
      datagramRun_ = batches_.end();
    else if (datagramRun_ == batches_.end())
      datagramRun_ = queued;
  }
  Deliver();
  return true;
}

bool DeviceServer::QueueBatch(Bytes bytes, std::uint64_t count, std::string& error, std::uint64_t readBytes) {
  if (!CanQueue(bytes.size(), error)) return false;
  if (readBytes > sizeof count) {
    error = "a read completes with at most 8 bytes";
    return false;
  }
  batches_.push_back({std::move(bytes), true, count, static_cast<std::uint32_t>(readBytes)});
  datagramRun_ = batches_.end();
  Deliver();
  return true;
}

void DeviceServer::DropClient() {
  if (client_ < 0) return;
  for (int lane : {client_, waitLane_}) {
    loop_.Forget(lane);
    close(lane);
  }
  client_ = waitLane_ = -1;
  pendingReads_.clear();
  batches_.clear();
  datagramRun_ = batches_.end();
  inboundInUse_ = false;
  inbound_.Release();
  outbound_.Release();
  if (callbacks_.clientChanged) callbacks_.clientChanged(false);
}

}  // namespace kestrixd
