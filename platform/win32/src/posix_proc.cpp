/*
 * Builds /proc paths for a process and reads the path of its executable from the exe link.
 */
#include <unistd.h>

#include <climits>
#include <cstring>

#include "win32/posix_ops.h"

namespace win32::posix {
void ProcPath(char (&path)[64], pid_t pid, const char* leaf) {
  char digits[16];
  int count = 0;
  // Digits come out least significant first and are written back reversed: pid 1234 gives "4321",
  // then "/proc/1234/"; the count check writes a single 0 for pid 0.
  for (unsigned long value = static_cast<unsigned long>(pid); value || count == 0; value /= 10)
    digits[count++] = static_cast<char>('0' + value % 10);
  char* out = path;
  for (const char* p = "/proc/"; *p;) *out++ = *p++;
  while (count) *out++ = digits[--count];
  *out++ = '/';
  while (*leaf) *out++ = *leaf++;
  *out = '\0';
}

ssize_t ExecutableOf(pid_t pid, char* out, std::size_t capacity) {
  if (!out || capacity == 0) return -1;
  char link[64];
  ProcPath(link, pid, "exe");
  char target[PATH_MAX];
  ssize_t length = readlink(link, target, sizeof target - 1);
  if (length <= 0) return -1;
  // The kernel marks the link of a file that is gone; the path the process started from is
  // what callers compare and show.
  static constexpr char kDeleted[] = " (deleted)";
  constexpr std::size_t kDeletedLength = sizeof kDeleted - 1;
  if (static_cast<std::size_t>(length) > kDeletedLength &&
      std::memcmp(target + length - kDeletedLength, kDeleted, kDeletedLength) == 0)
    length -= static_cast<ssize_t>(kDeletedLength);
  // A result longer than the caller's buffer is cut to capacity - 1 bytes, so the terminator fits.
  if (static_cast<std::size_t>(length) >= capacity) length = static_cast<ssize_t>(capacity - 1);
  std::memcpy(out, target, static_cast<std::size_t>(length));
  out[length] = '\0';
  return length;
}

std::string ExecutableOf(pid_t pid) {
  char path[PATH_MAX];
  ssize_t length = ExecutableOf(pid, path, sizeof path);
  // A failed read yields an empty string.
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace win32::posix
