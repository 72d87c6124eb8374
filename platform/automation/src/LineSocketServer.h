// Lines of text over a Unix stream socket that only the user may reach: the socket file is
// mode 0600 and every peer's credentials are checked. One thread, the serve thread, accepts,
// reads and writes; each complete line goes to the sink with its connection, and a reply may be
// queued on the connection from any thread without waiting for the peer. A peer that reads too
// little of its replies is dropped, and the connections served at once are bounded, so that no
// client holds up the threads that answer or takes the process's descriptors.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "control/LineSplitter.h"
#include "win32/posix_ops.h"

namespace automation {

class LineConnection {
 public:
  // Replies waiting to be sent past this are a peer that does not read them: it is dropped.
  static constexpr std::size_t kMaxQueued = std::size_t{4} << 20;
  // The longest request line taken. A request names a window and a control and carries at most
  // a text to type or a page function's arguments; a line past this is no request, and its
  // connection is dropped before it holds more.
  static constexpr std::size_t kMaxLine = std::size_t{1} << 20;

  LineConnection(int fd, int wake) : fd_(fd), wake_(wake) {}
  LineConnection(const LineConnection&) = delete;
  LineConnection& operator=(const LineConnection&) = delete;

  // Any thread. Queues the text for the serve thread to send: each line handed to the sink gets
  // one. False once the connection is dropped (the peer went, or left too much unread).
  bool Send(const std::string& text);
  bool IsOpen();

 private:
  friend class LineSocketServer;
  // The serve thread's: sends what is queued without waiting; false once the peer is gone.
  bool Flush();
  bool HasQueued();
  void ExpectReply();
  // The peer has said all it will, and every reply due to it has gone.
  bool Finished();
  // Drops the connection and its queued replies; `wake` tells the serve thread.
  void Drop(bool wake);

  std::mutex mutex_;
  std::string queued_;   // guarded by mutex_
  bool dropped_ = false; // guarded by mutex_
  std::size_t unanswered_ = 0;  // lines handed to the sink and not replied to; guarded by mutex_
  const int fd_;         // the serve thread's; closed by the server
  const int wake_;       // the server's wake-up descriptor, written while not dropped
  // The serve thread's.
  control::LineSplitter lines_{kMaxLine};
  bool inputEnded_ = false;
};

class LineSocketServer {
 public:
  using Sink = std::function<void(const std::shared_ptr<LineConnection>& connection, std::string line)>;
  // Connections past this many are refused: closed as soon as they are taken.
  static constexpr std::size_t kMaxConnections = 32;

  LineSocketServer() = default;
  LineSocketServer(const LineSocketServer&) = delete;
  LineSocketServer& operator=(const LineSocketServer&) = delete;
  ~LineSocketServer() { Stop(); }

  // False, with the reason in `why`, when the path is served by a live server already, holds a
  // file that is no socket, lies in a folder where another user could replace the socket, or
  // cannot be bound.
  bool Start(const std::string& path, Sink sink, std::string& why);
  // Closes the socket and every connection; the sink is not called afterwards.
  void Stop();

 private:
  int Watch(std::vector<pollfd>& watched);
  void Ready(const pollfd& ready);
  void Accept();
  void Read(const std::shared_ptr<LineConnection>& connection);
  void Drop(int fd);

  Sink sink_;
  win32::posix::PrivateListener listener_;
  int wake_ = -1;  // an eventfd: replies are queued, or a connection is dropped
  std::map<int, std::shared_ptr<LineConnection>> connections_;  // the serving thread's
  win32::posix::RestingAcceptor acceptor_;
  win32::posix::ServeThread serve_;
};

}  // namespace automation
