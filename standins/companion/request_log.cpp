#include "request_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace vozoviri {

RequestLog::RequestLog(const std::string& path) : path_(path) {
  if (!path.empty()) fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

RequestLog::~RequestLog() {
  if (fd_ >= 0) ::close(fd_);
}

void RequestLog::Connect(const std::string& destination) {
  Append(nlohmann::json{{"kind", "connect"}, {"dst", destination}}.dump());
}

void RequestLog::Associate() { Append(nlohmann::json{{"kind", "associate"}}.dump()); }

void RequestLog::Datagram(const std::string& destination, std::size_t bytes) {
  Append(nlohmann::json{{"kind", "udp"}, {"dst", destination}, {"bytes", bytes}}.dump());
}

void RequestLog::Auth(const std::string& user) {
  // A user name from the network need not be UTF-8; replace what JSON cannot hold.
  Append(nlohmann::json{{"kind", "auth"}, {"user", user}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void RequestLog::Append(const std::string& line) {
  if (fd_ < 0) return;
  // One write per line: with O_APPEND the line lands whole even beside other writers.
  std::string text = line + "\n";
  ssize_t written = ::write(fd_, text.data(), text.size());
  (void)written;
}

}  // namespace vozoviri
