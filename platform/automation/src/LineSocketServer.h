// Lines of text over a Unix stream socket that only the user may reach: the socket file is
// mode 0600 and every peer's credentials are checked. One thread accepts and reads; each
// complete line goes to the sink with its connection, and a reply may be sent on the connection
// from any thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "win32/posix_ops.h"

namespace automation {

class LineConnection {
 public:
  explicit LineConnection(int fd) : fd_(fd) {}
  LineConnection(const LineConnection&) = delete;
  LineConnection& operator=(const LineConnection&) = delete;
  ~LineConnection();

  // Writes the line and a line end; false once the peer is gone.
  bool Send(const std::string& line);
  void Close();

 private:
  friend class LineSocketServer;
  std::mutex mutex_;
  int fd_;
  std::string pending_;  // the reading thread's partial line
};

class LineSocketServer {
 public:
  using Sink = std::function<void(const std::shared_ptr<LineConnection>& connection, std::string line)>;

  LineSocketServer() = default;
  LineSocketServer(const LineSocketServer&) = delete;
  LineSocketServer& operator=(const LineSocketServer&) = delete;
  ~LineSocketServer() { Stop(); }

  // False when the path is served by a live server already or cannot be bound.
  bool Start(const std::string& path, Sink sink);
  // Closes the socket and every connection; the sink is not called afterwards.
  void Stop();

 private:
  void Accept();
  void Read(int fd);

  std::string path_;
  Sink sink_;
  int listener_ = -1;
  std::map<int, std::shared_ptr<LineConnection>> connections_;  // the serving thread's
  win32::posix::ServeThread serve_;
};

}  // namespace automation
