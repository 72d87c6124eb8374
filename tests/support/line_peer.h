// A raw peer of a JSON-line socket, for tests of servers against clients that misbehave: it
// sends what it is given and reads only when asked. Closed with the object.
#pragma once

#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // POLLRDHUP
#endif

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "win32/posix_ops.h"

namespace testsupport {

class LinePeer {
 public:
  explicit LinePeer(const std::string& path) : fd_(win32::posix::ConnectUnix(path, SOCK_STREAM)) {
    // A server that stops reading must fail the send, not hold the test for good.
    timeval patience{30, 0};
    if (fd_ >= 0) setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
  }
  ~LinePeer() {
    if (fd_ >= 0) close(fd_);
  }
  LinePeer(const LinePeer&) = delete;
  LinePeer& operator=(const LinePeer&) = delete;
  bool Connected() const { return fd_ >= 0; }

  // False when it cannot all be sent, or the server takes none of it for 30 s.
  bool Send(const std::string& text) const {
    for (std::size_t sent = 0; sent < text.size();) {
      ssize_t n = send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Ends the sending side: the server reads the end of input after what was sent.
  void HalfClose() const { shutdown(fd_, SHUT_WR); }
  // Some bytes the server sent, waiting up to the patience for them; empty at the end of the
  // stream, on an error, or when nothing came.
  std::string Receive(std::chrono::milliseconds patience) const {
    pollfd readable{fd_, POLLIN, 0};
    char chunk[65536];
    if (poll(&readable, 1, static_cast<int>(patience.count())) != 1) return {};
    ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
    return n > 0 ? std::string(chunk, static_cast<std::size_t>(n)) : std::string();
  }
  // The first line the server sends, its end dropped; empty when the stream ends, or nothing
  // comes for the patience, before a whole line has come.
  std::string ReceiveLine(std::chrono::milliseconds patience) const {
    std::string input;
    while (input.find('\n') == std::string::npos) {
      std::string got = Receive(patience);
      if (got.empty()) return {};
      input += got;
    }
    return input.substr(0, input.find('\n'));
  }
  // Waits, reading nothing, until the server has closed the connection; false when it stays
  // open past the patience.
  bool WaitForClose(std::chrono::milliseconds patience) const {
    pollfd closed{fd_, POLLRDHUP, 0};
    return poll(&closed, 1, static_cast<int>(patience.count())) == 1 && (closed.revents & (POLLRDHUP | POLLHUP));
  }
  // Reads until the server closes the connection; the bytes read, or -1 when it stays open
  // past the patience between two reads.
  long long ReadToEnd(std::chrono::milliseconds patience) const {
    long long total = 0;
    char chunk[65536];
    for (;;) {
      pollfd readable{fd_, POLLIN, 0};
      if (poll(&readable, 1, static_cast<int>(patience.count())) != 1) return -1;
      ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n < 0) return -1;
      if (n == 0) return total;
      total += n;
    }
  }

 private:
  int fd_;
};

}  // namespace testsupport
