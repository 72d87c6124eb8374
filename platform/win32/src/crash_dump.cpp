// The crash-dump writer: every step is async-signal-safe, since it runs inside the fault.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "text_codec.h"
#include "win32/crash_dump_format.h"
#include "win32/fault_safe.h"
#include "win32/threads.h"
#include "write_all.h"

namespace win32 {
namespace {

constexpr size_t kChunk = 4096;  // pages are multiples of it, so no chunk straddles two

class DumpWriter {
 public:
  explicit DumpWriter(int fd) : fd_(fd) {}

  bool Ok() const { return ok_; }

  void Write(const void* data, size_t size) { ok_ = ok_ && WriteAll(fd_, data, size); }

  // A section whose size is known once it is written: its header is patched at the end.
  void Begin(CrashDumpSectionType type) {
    type_ = type;
    start_ = lseek(fd_, 0, SEEK_CUR);
    CrashDumpSection section{type, 0, 0};
    Write(&section, sizeof section);
  }
  void End() {
    off_t end = lseek(fd_, 0, SEEK_CUR);
    CrashDumpSection section{type_, 0, static_cast<std::uint64_t>(end - start_) - sizeof(CrashDumpSection)};
    ok_ = ok_ && start_ >= 0 && end >= 0 && pwrite(fd_, &section, sizeof section, start_) == sizeof section;
  }

  // Copies memory that may be partly unmapped: write() answers EFAULT for a chunk it cannot
  // read, which ends the copy without a second fault. The raw system call, since the
  // sanitizers' write() would check the bytes, and a raw stack holds their poisoned red zones.
  void CopyMemory(UINT_PTR address, size_t size) {
    UINT_PTR end = address + size;
    while (ok_ && address < end) {
      UINT_PTR chunkEnd = (address / kChunk + 1) * kChunk;
      if (chunkEnd > end) chunkEnd = end;
      size_t length = chunkEnd - address;
      if (syscall(SYS_write, fd_, address, length) != static_cast<long>(length)) return;
      address = chunkEnd;
    }
  }

  void CopyFile(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char buffer[kChunk];
    ssize_t size;
    while (ok_ && (size = read(fd, buffer, sizeof buffer)) > 0) Write(buffer, static_cast<size_t>(size));
    close(fd);
  }

 private:
  const int fd_;
  bool ok_ = true;
  CrashDumpSectionType type_ = kCrashDumpException;
  off_t start_ = 0;
};

CrashDumpException ExceptionSection(const EXCEPTION_POINTERS* exception) {
  CrashDumpException out{};
  const EXCEPTION_RECORD* record = exception ? exception->ExceptionRecord : nullptr;
  if (record) {
    out.exceptionCode = record->ExceptionCode;
    out.instructionAddress = reinterpret_cast<UINT_PTR>(record->ExceptionAddress);
    if (record->NumberParameters >= 2) out.faultAddress = record->ExceptionInformation[1];
    if (record->NumberParameters >= 4) {
      out.signal = static_cast<std::uint32_t>(record->ExceptionInformation[2]);
      out.signalCode = static_cast<std::int32_t>(static_cast<LONG_PTR>(record->ExceptionInformation[3]));
    }
  }
  out.processId = static_cast<std::uint32_t>(getpid());
  out.threadId = GetCurrentThreadId();
  return out;
}

CrashDumpRegisters RegisterSection(const CONTEXT* c) {
  CrashDumpRegisters out{};
  if (!c) return out;
  out = {c->Rax, c->Rcx, c->Rdx, c->Rbx, c->Rsp, c->Rbp, c->Rsi, c->Rdi, c->R8,  c->R9,
         c->R10, c->R11, c->R12, c->R13, c->R14, c->R15, c->Rip, c->EFlags};
  return out;
}

// The dump file, owner only (the copied stack may hold the session's secrets). A regular file
// there is overwritten; anything else in its place (a symbolic link, whose target is never
// written, a FIFO that would block the fault) is replaced by a new file. The new file is made
// exclusively, so a link put back in between is refused rather than followed.
int OpenDumpFile(const char* path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd >= 0) {
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) return fd;
    close(fd);
  } else if (errno != ELOOP && errno != ENXIO) {
    return -1;
  }
  if (unlink(path) != 0) return -1;
  return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace

bool WriteCrashDump(LPCWSTR path, const EXCEPTION_POINTERS* exception) {
  char narrowPath[PATH_MAX];
  if (!path || !EncodeUtf8To(path, narrowPath, sizeof narrowPath)) return false;
  int fd = OpenDumpFile(narrowPath);
  if (fd < 0) return false;
  // The mode of open() applies to a new file only: an older dump keeps its own unless changed.
  // One that cannot be made owner-only gets no stack written into it.
  if (fchmod(fd, 0600) != 0) {
    close(fd);
    return false;
  }
  DumpWriter dump(fd);

  CrashDumpHeader header{};
  std::memcpy(header.magic, kCrashDumpMagic, sizeof header.magic);
  header.version = kCrashDumpVersion;
  header.sectionCount = 4;
  dump.Write(&header, sizeof header);

  CrashDumpException fault = ExceptionSection(exception);
  dump.Begin(kCrashDumpException);
  dump.Write(&fault, sizeof fault);
  dump.End();

  const CONTEXT* context = exception ? exception->ContextRecord : nullptr;
  CrashDumpRegisters registers = RegisterSection(context);
  dump.Begin(kCrashDumpRegisters);
  dump.Write(&registers, sizeof registers);
  dump.End();

  std::uint64_t stackPointer = registers.rsp;
  dump.Begin(kCrashDumpStack);
  dump.Write(&stackPointer, sizeof stackPointer);
  if (stackPointer) dump.CopyMemory(static_cast<UINT_PTR>(stackPointer), kCrashDumpStackBytes);
  dump.End();

  dump.Begin(kCrashDumpMaps);
  dump.CopyFile("/proc/self/maps");
  dump.End();

  bool ok = dump.Ok();
  return close(fd) == 0 && ok;
}

}  // namespace win32
