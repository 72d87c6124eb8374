#include "buffer_list.h"

#include <cstring>

namespace kestrixtap {
namespace {

// A place in the caller's buffers taken as one: the buffer and the offset in it.
struct Spot {
  std::size_t part;
  std::size_t offset;
};

Spot SpotOf(const msghdr* message, std::size_t at) {
  std::size_t part = 0;
  while (at >= message->msg_iov[part].iov_len) at -= message->msg_iov[part++].iov_len;
  return {part, at};
}

std::uint8_t* At(const msghdr* message, Spot spot) {
  return static_cast<std::uint8_t*>(message->msg_iov[spot.part].iov_base) + spot.offset;
}

// Moves the first count bytes of the caller's buffers, taken as one, by `by` towards their end,
// from the last byte back so that none is overwritten before it moved. In place: the caller may
// be a signal handler, where there is nothing to allocate.
void ShiftBack(const msghdr* message, std::size_t count, std::size_t by) {
  while (count > 0) {
    Spot from = SpotOf(message, count - 1), to = SpotOf(message, count - 1 + by);
    std::size_t chunk = from.offset + 1 < to.offset + 1 ? from.offset + 1 : to.offset + 1;
    if (chunk > count) chunk = count;
    std::memmove(At(message, to) + 1 - chunk, At(message, from) + 1 - chunk, chunk);
    count -= chunk;
  }
}

void PutAtStart(const msghdr* message, const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t i = 0; count > 0; ++i) {
    std::size_t part = message->msg_iov[i].iov_len < count ? message->msg_iov[i].iov_len : count;
    std::memcpy(message->msg_iov[i].iov_base, bytes, part);
    bytes += part;
    count -= part;
  }
}

}  // namespace

std::size_t TotalLength(const msghdr* message) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < message->msg_iovlen; ++i) total += message->msg_iov[i].iov_len;
  return total;
}

void PutBackInOrder(const std::uint8_t* header, std::size_t headerBytes, const msghdr* message, std::size_t stored) {
  std::size_t room = TotalLength(message);
  std::size_t keep = stored < room ? stored : room;
  ShiftBack(message, keep > headerBytes ? keep - headerBytes : 0, headerBytes);
  PutAtStart(message, header, keep < headerBytes ? keep : headerBytes);
}

}  // namespace kestrixtap
