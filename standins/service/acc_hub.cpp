/*
 * Keeps the open /acc connections in open_ as weak pointers, so the hub never keeps a session
 * alive; ids come from opened_ and are never reused. Received frames go to the record log as JSON,
 * binary payloads as lowercase hex.
 */
#include "acc_hub.h"

#include <vector>

namespace backend {
namespace {

std::string HexText(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    // High nibble first, then low: the byte 0x3c gives "3c".
    text += digits[byte >> 4];
    text += digits[byte & 15];
  }
  return text;
}

}  // namespace

bool AccHub::Admit() {
  // Each call while refusals_ is positive spends one refusal: after RefuseNext(2), the next two
  // handshakes are refused.
  if (refusals_ <= 0) return true;
  --refusals_;
  return false;
}

std::size_t AccHub::Opened(const std::weak_ptr<AccPeer>& peer) {
  open_[++opened_] = peer;
  return opened_;
}

void AccHub::Closed(std::size_t id) { open_.erase(id); }

void AccHub::Received(std::size_t id, const std::string& payload, bool binary) {
  nlohmann::json frame = {{"connection", id}, {"binary", binary}};
  if (binary) {
    frame["hex"] = HexText(payload);
  } else {
    frame["text"] = payload;
  }
  frames_.Append(std::move(frame));
}

std::size_t AccHub::Push(const std::string& text) {
  std::size_t reached = 0;
  for (const auto& entry : open_) {
    if (auto peer = entry.second.lock()) {
      peer->Send(text);
      ++reached;
    }
  }
  return reached;
}

std::size_t AccHub::Drop(bool abrupt) {
  // Dropping may close a connection at once, which takes it out of open_: walk a copy.
  std::vector<std::shared_ptr<AccPeer>> peers;
  for (const auto& entry : open_) {
    if (auto peer = entry.second.lock()) peers.push_back(peer);
  }
  for (const auto& peer : peers) peer->Drop(abrupt);
  return peers.size();
}

}  // namespace backend
