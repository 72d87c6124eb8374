/*
 * Reads a whole file, such as one under /proc, into a string by raw reads, retrying any read that
 * a signal interrupts.
 */
#include "win32/proc_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace win32 {

bool ReadProcFile(const std::string& path, std::string& content) {
  content.clear();
  int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  char buffer[4096];
  bool ok = true;
  for (;;) {
    ssize_t n = read(file, buffer, sizeof buffer);
    if (n > 0) {
      content.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // Any other read error returns false, but content keeps the bytes read before the error.
      ok = false;
      break;
    }
  }
  close(file);
  return ok;
}

}  // namespace win32
