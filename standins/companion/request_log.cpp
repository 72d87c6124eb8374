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

namespace {

// Names from the network (a user, a domain) need not be UTF-8: what JSON cannot hold is
// replaced, so that no request can make the log line, and the companion with it, fail.
std::string Line(const nlohmann::ordered_json& fields) {
  return fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

// Members in the order the lines are documented in, "kind" first.
void RequestLog::Connect(const std::string& destination) {
  Append(Line({{"kind", "connect"}, {"dst", destination}}));
}

void RequestLog::Associate() { Append(Line({{"kind", "associate"}})); }

void RequestLog::Datagram(const std::string& destination, std::size_t bytes) {
  Append(Line({{"kind", "udp"}, {"dst", destination}, {"bytes", bytes}}));
}

void RequestLog::Auth(const std::string& user) { Append(Line({{"kind", "auth"}, {"user", user}})); }

void RequestLog::Append(const std::string& line) {
  if (fd_ < 0) return;
  // One write per line: with O_APPEND the line lands whole even beside other writers.
  std::string text = line + "\n";
  ssize_t written = ::write(fd_, text.data(), text.size());
  (void)written;
}

}  // namespace vozoviri
