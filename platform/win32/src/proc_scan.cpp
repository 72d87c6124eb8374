/*
 * Walks /proc with getdents64 and, for each numbered entry, reads its stat file and exe link into
 * a ProcessInfo, using only stack buffers and raw system calls. ForEachProcess parses each
 * directory name as a pid, lets ReadProcessInfo fill the record, and hands the record to the
 * visitor until the visitor returns false. ReadProcessInfo needs ReadStat to succeed;
 * ReadImageName then only overwrites the comm name that ReadStat stored.
 */
#include "proc_scan.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstring>

#include "win32/posix_ops.h"

namespace win32 {
namespace {

// The record getdents64 fills; glibc declares no type for it.
struct LinuxDirent64 {
  ino64_t inode;
  off64_t offset;
  unsigned short length;
  unsigned char type;
  char name[];
};

// Accepts only a non-empty run of decimal digits, so "self", "12a" or a value above INT_MAX is
// rejected and the other entries of /proc are skipped.
bool ParsePid(const char* name, pid_t& pid) {
  long value = 0;
  if (!*name) return false;
  for (; *name; ++name) {
    if (*name < '0' || *name > '9') return false;
    value = value * 10 + (*name - '0');
    if (value > INT_MAX) return false;
  }
  pid = static_cast<pid_t>(value);
  return true;
}

void CopyText(char* out, size_t capacity, const char* text, size_t length) {
  // Text longer than capacity - 1 is cut so the terminator fits; with capacity 256, a 300-byte
  // name keeps 255 bytes.
  if (length >= capacity) length = capacity - 1;
  std::memcpy(out, text, length);
  out[length] = '\0';
}

long ReadNumber(const char*& p, const char* end) {
  while (p < end && *p == ' ') ++p;
  bool negative = p < end && *p == '-';
  if (negative) ++p;
  long value = 0;
  while (p < end && *p >= '0' && *p <= '9') value = value * 10 + (*p++ - '0');
  return negative ? -value : value;
}

void SkipField(const char*& p, const char* end) {
  while (p < end && *p == ' ') ++p;
  while (p < end && *p != ' ') ++p;
}

// /proc/PID/stat: "pid (comm) state ppid ... num_threads ..."; comm may itself hold ") ", so the
// fields after it are found from the last ')'.
bool ReadStat(pid_t pid, ProcessInfo& info) {
  char path[64];
  posix::ProcPath(path, pid, "stat");
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[1024];
  ssize_t size = read(fd, text, sizeof text - 1);
  close(fd);
  if (size <= 0) return false;
  const char* end = text + size;
  const char* left = static_cast<const char*>(std::memchr(text, '(', static_cast<size_t>(size)));
  const char* right = end;
  while (right > text && *(right - 1) != ')') --right;
  if (!left || right <= left + 1) return false;
  --right;
  CopyText(info.imageName, sizeof info.imageName, left + 1, static_cast<size_t>(right - left - 1));
  const char* p = right + 1;
  while (p < end && *p == ' ') ++p;
  if (p >= end || *p == 'Z' || *p == 'X') return false;  // zombie or dead
  ++p;
  info.parentPid = static_cast<pid_t>(ReadNumber(p, end));
  // p now sits after ppid, field 4; fifteen skips pass fields 5 through 19, so the next number
  // read is field 20, num_threads.
  for (int field = 5; field < 20; ++field) SkipField(p, end);  // pgrp .. itrealvalue
  info.threads = ReadNumber(p, end);
  return true;
}

// The file name of the executable.
bool ReadImageName(pid_t pid, char* out, size_t capacity) {
  char target[PATH_MAX];
  ssize_t length = posix::ExecutableOf(pid, target, sizeof target);
  if (length <= 0) return false;
  ssize_t start = length;
  while (start > 0 && target[start - 1] != '/') --start;
  // A link that ends in '/' yields no file name.
  if (start == length) return false;
  CopyText(out, capacity, target + start, static_cast<size_t>(length - start));
  return true;
}

}  // namespace

bool ReadProcessInfo(pid_t pid, ProcessInfo& info) {
  info.pid = pid;
  if (!ReadStat(pid, info)) return false;
  ReadImageName(pid, info.imageName, sizeof info.imageName);  // keeps comm when unreadable
  return true;
}

bool ForEachProcess(ProcessVisitor visit, void* context) {
  int directory = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return false;
  alignas(LinuxDirent64) char buffer[4096];
  bool going = true;
  while (going) {
    long size = syscall(SYS_getdents64, directory, buffer, sizeof buffer);
    // A result of 0 means the directory is exhausted; a negative result also ends the walk.
    if (size <= 0) break;
    for (long offset = 0; going && offset < size;) {
      auto* entry = reinterpret_cast<LinuxDirent64*>(buffer + offset);
      // Each record's length gives the next record's offset within the bytes the call returned.
      offset += entry->length;
      pid_t pid;
      ProcessInfo info;
      if (ParsePid(entry->name, pid) && ReadProcessInfo(pid, info)) going = visit(info, context);
    }
  }
  close(directory);
  return true;
}

}  // namespace win32
