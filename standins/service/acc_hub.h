// The session websocket /acc: the open connections, every frame they sent (recorded for the
// control socket), the frames tests push to them, and the handshakes tests make it refuse.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "record_log.h"

namespace backend {

// One open /acc connection, whatever stream it runs on.
class AccPeer {
 public:
  virtual ~AccPeer() = default;
  // Queues one text frame.
  virtual void Send(const std::string& text) = 0;
  // Ends the connection: with a close frame (going away), or abruptly by closing the socket.
  virtual void Drop(bool abrupt) = 0;
};

class AccHub {
 public:
  explicit AccHub(boost::asio::io_context& context) : frames_(context) {}

  // A handshake is about to be answered: false when it is to be refused (one refusal used up).
  bool Admit();
  void RefuseNext(long count) { refusals_ += count; }
  long Refusals() const { return refusals_; }

  // A connection opened; its id numbers it among all connections since start, from 1.
  std::size_t Opened(const std::weak_ptr<AccPeer>& peer);
  void Closed(std::size_t id);
  void Received(std::size_t id, const std::string& payload, bool binary);

  // Frames to or drops of every open connection; each returns how many connections it reached.
  std::size_t Push(const std::string& text);
  std::size_t Drop(bool abrupt);

  std::size_t OpenCount() const { return open_.size(); }
  std::size_t OpenedCount() const { return opened_; }
  RecordLog& Frames() { return frames_; }

 private:
  std::map<std::size_t, std::weak_ptr<AccPeer>> open_;
  std::size_t opened_ = 0;
  long refusals_ = 0;
  RecordLog frames_;
};

}  // namespace backend
