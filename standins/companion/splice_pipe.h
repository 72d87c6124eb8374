// The pipe one way of a relay moves its bytes through with splice(2): from the sending socket
// into the pipe, and from the pipe into the receiving socket, so the bytes never pass through
// the companion's own memory. Both ends are non-blocking.
#pragma once

#include <cstddef>

namespace vozoviri {

// What one splice call did.
enum class SpliceResult { Moved, WouldBlock, Ended, Failed };

class SplicePipe {
 public:
  SplicePipe() = default;
  ~SplicePipe();
  SplicePipe(const SplicePipe&) = delete;
  SplicePipe& operator=(const SplicePipe&) = delete;

  // false when the system has no pipe to give (out of descriptors).
  bool Open();
  void Close();
  // Moves what the socket has, as much as the pipe holds; Ended at the socket's end of stream.
  SpliceResult FillFrom(int socket, std::size_t& moved);
  // Moves what the pipe holds into the socket, as much as the socket takes.
  SpliceResult DrainTo(int socket, std::size_t& moved);
  // Bytes in the pipe not yet written to a socket.
  std::size_t Held() const { return held_; }

 private:
  int read_ = -1;
  int write_ = -1;
  std::size_t capacity_ = 0;
  std::size_t held_ = 0;
};

}  // namespace vozoviri
