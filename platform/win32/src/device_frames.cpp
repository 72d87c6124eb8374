#include "win32/device_frames.h"

#include <unistd.h>

#include <cerrno>

#include "win32/posix_ops.h"

namespace win32::device {

bool SendFrame(int socket, const FrameHeader& header, const void* payload, const int* files, std::size_t fileCount,
               int flags) {
  if (header.payloadLength > kMaxPayload || fileCount > kMaxFiles) {
    errno = EINVAL;
    return false;
  }
  iovec parts[2] = {{const_cast<FrameHeader*>(&header), sizeof header},
                    {const_cast<void*>(payload), header.payloadLength}};
  ssize_t sent = posix::SendParts(socket, parts, header.payloadLength ? 2 : 1, files, fileCount, flags);
  return sent == static_cast<ssize_t>(sizeof header + header.payloadLength);
}

int ReceiveFrame(int socket, Frame& frame) {
  // Sized once: the payload is only resized down to what came, which keeps its capacity.
  if (frame.payload.capacity() < kMaxPayload) frame.payload.reserve(kMaxPayload);
  frame.payload.resize(frame.payload.capacity());
  frame.files.clear();
  iovec parts[2] = {{&frame.header, sizeof frame.header}, {frame.payload.data(), kMaxPayload}};
  bool truncated = false;
  ssize_t received = posix::ReceiveParts(socket, parts, 2, frame.files, truncated);
  if (received == 0) return 0;
  if (received < 0) return errno == ECONNRESET ? 0 : -1;
  bool whole = !truncated && received >= static_cast<ssize_t>(sizeof frame.header) &&
               static_cast<size_t>(received) == sizeof frame.header + frame.header.payloadLength;
  if (!whole) {
    for (int file : frame.files) close(file);
    frame.files.clear();
    frame.payload.clear();
    errno = EBADMSG;
    return -1;
  }
  frame.payload.resize(frame.header.payloadLength);
  return 1;
}

}  // namespace win32::device
