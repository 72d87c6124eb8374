// The caller's buffers of a sendmsg or recvmsg (its iovec list), taken as one run of bytes.
// Everything happens in place, with nothing allocated: the caller may be a signal handler.
#pragma once

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

namespace kestrixtap {

// The bytes the buffers hold together.
std::size_t TotalLength(const msghdr* message);
// Where the bytes the kernel put in front (header) and in the caller's buffers (the rest) belong
// when the datagram was not one injected: back to back in the caller's buffers, as much as fits.
void PutBackInOrder(const std::uint8_t* header, std::size_t headerBytes, const msghdr* message, std::size_t stored);

}  // namespace kestrixtap
