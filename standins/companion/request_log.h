// VOZOVIRI_REQUEST_LOG: one JSON line per request, appended, so tests see what the companion
// was asked for.
#pragma once

#include <cstddef>
#include <string>

namespace vozoviri {

class RequestLog {
 public:
  explicit RequestLog(const std::string& path);  // empty: logs nothing
  ~RequestLog();
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  bool Open() const { return path_.empty() || fd_ >= 0; }
  // Lines go somewhere: what a line needs is worth making.
  bool Logging() const { return fd_ >= 0; }
  void Connect(const std::string& destination);
  void Associate();
  void Datagram(const std::string& destination, std::size_t bytes);
  void Auth(const std::string& user);

 private:
  void Append(const std::string& line);
  std::string path_;
  int fd_ = -1;
};

}  // namespace vozoviri
