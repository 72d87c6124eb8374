#include "program_folder.h"

#include <unistd.h>

#include <climits>

#include "text_codec.h"

namespace win32 {

const std::string& ExecutablePath() {
  static const std::string path = [] {
    char buffer[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return length > 0 ? std::string(buffer, static_cast<size_t>(length)) : std::string();
  }();
  return path;
}

const std::u16string& ExecutablePathWide() {
  static const std::u16string path = Utf8ToWide(ExecutablePath());
  return path;
}

std::string ExecutableFolder() {
  const std::string& path = ExecutablePath();
  auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace win32
