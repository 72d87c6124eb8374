#include "splice_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vozoviri {

namespace {

// Four calls a megabyte at most, while a user's sessions stay far below the pipe memory the
// system lets one user have (pipe-user-pages-soft, 64 MiB by default, is 128 sessions' worth).
// Where the system gives less, the pipe works the same in more calls.
constexpr int kPipeSize = 256 * 1024;

SpliceResult Splice(int from, int to, std::size_t most, std::size_t& moved) {
  for (;;) {
    ssize_t done = splice(from, nullptr, to, nullptr, most, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (done > 0) {
      moved = static_cast<std::size_t>(done);
      return SpliceResult::Moved;
    }
    moved = 0;
    if (done == 0) return SpliceResult::Ended;
    if (errno == EINTR) continue;
    return errno == EAGAIN ? SpliceResult::WouldBlock : SpliceResult::Failed;
  }
}

}  // namespace

SplicePipe::~SplicePipe() { Close(); }

bool SplicePipe::Open() {
  int ends[2];
  if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  read_ = ends[0];
  write_ = ends[1];
  int size = fcntl(write_, F_SETPIPE_SZ, kPipeSize);
  if (size < 0) size = fcntl(write_, F_GETPIPE_SZ);
  capacity_ = size > 0 ? static_cast<std::size_t>(size) : 65536;
  held_ = 0;
  return true;
}

void SplicePipe::Close() {
  if (read_ >= 0) close(read_);
  if (write_ >= 0) close(write_);
  read_ = write_ = -1;
  held_ = 0;
}

SpliceResult SplicePipe::FillFrom(int socket, std::size_t& moved) {
  SpliceResult result = Splice(socket, write_, capacity_ - held_, moved);
  held_ += moved;
  return result;
}

SpliceResult SplicePipe::DrainTo(int socket, std::size_t& moved) {
  SpliceResult result = Splice(read_, socket, held_, moved);
  held_ -= moved;
  return result;
}

}  // namespace vozoviri
