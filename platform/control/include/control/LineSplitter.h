// The request lines of one connection, cut from its bytes as they arrive. A line ends with "\n"
// (a "\r" before it is dropped); blank lines are no requests and are skipped. Only the line
// still arriving is held to the limit, which each server sets by the longest request it takes:
// a peer may queue as many complete lines as it likes. One thread at a time.
#pragma once

#include <cstddef>
#include <string>

namespace control {

class LineSplitter {
 public:
  // maxLine: the longest line taken, its end not counted.
  explicit LineSplitter(std::size_t maxLine) : maxLine_(maxLine) {}

  // Keeps what arrived; false when a line grows past the longest taken, after which the
  // connection's input is no use.
  bool Take(const char* data, std::size_t size);
  // The next complete line, without its end; false when none is complete yet.
  bool Next(std::string& line);

 private:
  const std::size_t maxLine_;
  std::string input_;
  std::size_t consumed_ = 0;  // bytes of input_ already handed out as lines
  std::size_t openLine_ = 0;  // bytes since the last line end: the line still arriving
};

}  // namespace control
