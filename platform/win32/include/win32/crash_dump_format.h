// The layout of the crash dump the layer writes (CrashDumpFile.dmp), for the tools that read it.
// Little-endian. A header, then sectionCount sections, each a section header and size bytes:
//   exception  CrashDumpException
//   registers  CrashDumpRegisters (the AMD64 integer registers; zero on other processors)
//   stack      the address of the first byte (uint64), then a raw copy of the faulting thread's
//              stack from its stack pointer upward, up to kCrashDumpStackBytes; shorter when the
//              stack ends or cannot be read (after a stack overflow it is empty)
//   maps       the text of /proc/self/maps at the time of the fault
#pragma once

#include <cstdint>

namespace win32 {

constexpr char kCrashDumpMagic[8] = {'P', 'V', 'D', 'U', 'M', 'P', '0', '1'};
constexpr std::uint32_t kCrashDumpVersion = 1;
constexpr std::uint32_t kCrashDumpStackBytes = 16 * 1024;

enum CrashDumpSectionType : std::uint32_t {
  kCrashDumpException = 1,
  kCrashDumpRegisters = 2,
  kCrashDumpStack = 3,
  kCrashDumpMaps = 4,
};

#pragma pack(push, 1)
struct CrashDumpHeader {
  char magic[8];
  std::uint32_t version;
  std::uint32_t sectionCount;
};

struct CrashDumpSection {
  std::uint32_t type;
  std::uint32_t reserved;
  std::uint64_t size;
};

struct CrashDumpException {
  std::uint32_t signal;
  std::int32_t signalCode;
  std::uint64_t faultAddress;
  std::uint64_t instructionAddress;
  std::uint32_t exceptionCode;  // the Windows code the signal maps to
  std::uint32_t processId;
  std::uint32_t threadId;
  std::uint32_t reserved;
};

struct CrashDumpRegisters {
  std::uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
  std::uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
  std::uint64_t rip, eflags;
};
#pragma pack(pop)

}  // namespace win32
