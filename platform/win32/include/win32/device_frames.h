// The device channel between the Win32 layer and the driver stand-in: a Unix-domain
// SOCK_SEQPACKET connection, one frame per message, a fixed header and its payload. Every
// request (Ioctl, Read, Write) is answered first by its dispatch result, Pending or Complete,
// and a pending one later by its Complete, as a driver's dispatch routine answers an IRP. A
// request marked kCompleteOnly is answered by its Complete alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace win32::device {

enum class FrameKind : std::uint32_t {
  Hello = 1,  // driver → layer once per connection; status says whether the open is granted
  Ioctl,      // layer → driver; code, payload = input, outputLength = room for output
  Read,       // layer → driver; outputLength = bytes asked for
  Write,      // layer → driver; payload = the bytes written
  Cancel,     // layer → driver; sequence names the request the layer cancelled
  Pending,    // driver → layer; the request stays pending
  Complete,   // driver → layer; status, information and payload = output
};

struct FrameHeader {
  std::uint32_t kind;
  std::int32_t status;  // NTSTATUS of a Hello or Complete
  std::uint64_t sequence;
  std::uint32_t code;
  std::uint32_t outputLength;
  std::uint64_t information;  // bytes transferred
  std::uint32_t payloadLength;
  std::uint32_t flags;  // of a request: kCompleteOnly or 0
};
static_assert(sizeof(FrameHeader) == 40);

// The caller was told that the request is pending whatever the driver does with it, so its
// dispatch result tells the layer nothing: the driver sends no Pending for it.
constexpr std::uint32_t kCompleteOnly = 1;

constexpr std::size_t kMaxPayload = 65536;
// The mapping request; its Complete carries the two shared buffers' memory files.
constexpr std::uint32_t kMapBuffers = 0x12C800;
constexpr std::size_t kMaxFiles = 2;

struct Frame {
  FrameHeader header{};
  std::vector<std::uint8_t> payload;
  std::vector<int> files;  // received descriptors; the receiver owns them
};

// One whole frame per message. Returns false (errno set; EAGAIN with MSG_DONTWAIT and no room)
// when the frame did not go.
bool SendFrame(int socket, const FrameHeader& header, const void* payload, const int* files = nullptr,
               std::size_t fileCount = 0, int flags = 0);
// 1: a frame; 0: the peer closed the channel; -1: an error (errno; EBADMSG for a malformed frame).
int ReceiveFrame(int socket, Frame& frame);

}  // namespace win32::device
