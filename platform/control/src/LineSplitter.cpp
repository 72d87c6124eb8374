/*
 * Cuts a connection's bytes into lines: Take appends each chunk and tracks how long the unfinished
 * line has grown, and Next hands out complete lines from a read position, dropping the consumed
 * front of the buffer from time to time.
 */
#include "control/LineSplitter.h"

#include <cstring>

namespace control {

bool LineSplitter::Take(const char* data, std::size_t size) {
  const char* lastEnd = static_cast<const char*>(memrchr(data, '\n', size));
  if (lastEnd) {
    const char* firstEnd = static_cast<const char*>(std::memchr(data, '\n', size));
    // With maxLine_ 10, openLine_ 8 and the chunk "ab\ncd", the line ended here is 8 + 2 = 10
    // bytes and is taken; openLine_ becomes 5 - 2 - 1 = 2.
    if (openLine_ + static_cast<std::size_t>(firstEnd - data) > maxLine_) return false;
    openLine_ = size - static_cast<std::size_t>(lastEnd - data) - 1;
  } else {
    openLine_ += size;
  }
  if (openLine_ > maxLine_) return false;
  input_.append(data, size);
  return true;
}

bool LineSplitter::Next(std::string& line) {
  for (;;) {
    // Lines handed out go once they are half of what is kept: one move per many lines.
    if (consumed_ * 2 >= input_.size()) {
      input_.erase(0, consumed_);
      consumed_ = 0;
    }
    std::size_t end = input_.find('\n', consumed_);
    if (end == std::string::npos) return false;
    std::size_t length = end - consumed_;
    if (length > 0 && input_[end - 1] == '\r') --length;
    line.assign(input_, consumed_, length);
    consumed_ = end + 1;
    if (!line.empty()) return true;
  }
}

}  // namespace control
