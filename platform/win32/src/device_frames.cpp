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
  // Each thread receives into a buffer of its own, made once: growing the payload to the largest
  // frame for every message would clear 64 KiB each time. Only what came is copied out.
  thread_local std::vector<std::uint8_t> buffer(kMaxPayload);
  frame.payload.clear();
  frame.files.clear();
  iovec parts[2] = {{&frame.header, sizeof frame.header}, {buffer.data(), kMaxPayload}};
  bool truncated = false;
  ssize_t received = posix::ReceiveParts(socket, parts, 2, frame.files, truncated);
  if (received == 0) return 0;
  if (received < 0) return errno == ECONNRESET ? 0 : -1;
  bool whole = !truncated && received >= static_cast<ssize_t>(sizeof frame.header) &&
               static_cast<size_t>(received) == sizeof frame.header + frame.header.payloadLength;
  if (!whole) {
    for (int file : frame.files) close(file);
    frame.files.clear();
    errno = EBADMSG;
    return -1;
  }
  frame.payload.assign(buffer.begin(), buffer.begin() + frame.header.payloadLength);
  return 1;
}

}  // namespace win32::device
