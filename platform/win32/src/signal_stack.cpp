/*
 * Gives a thread its own alternate signal stack when it has none, and puts back the thread's
 * previous setting when the owning object goes. EnsureSignalStack ties one such object to the
 * calling thread's life.
 */
#include "signal_stack.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace win32 {
namespace {

// Room for the filter's path and /proc buffers, whatever the system's minimum says.
size_t StackSize() { return std::max<size_t>(128 * 1024, static_cast<size_t>(sysconf(_SC_SIGSTKSZ)) * 4); }

bool HasSignalStack(stack_t& current) {
  return sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
}

}  // namespace

ScopedSignalStack::ScopedSignalStack() {
  if (HasSignalStack(previous_)) return;
  // With a system minimum of 8192 bytes, 4 * 8192 = 32768 is below 128 KiB, so 131072 bytes are
  // mapped.
  size_ = StackSize();
  memory_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (memory_ == MAP_FAILED) {
    memory_ = nullptr;
    return;
  }
  stack_t stack{};
  stack.ss_sp = memory_;
  stack.ss_size = size_;
  sigaltstack(&stack, nullptr);
}

ScopedSignalStack::~ScopedSignalStack() {
  if (!memory_) return;
  // The previous setting is restored before the memory is unmapped, so the thread never names
  // unmapped memory as its stack.
  sigaltstack(&previous_, nullptr);
  munmap(memory_, size_);
}

void EnsureSignalStack() { thread_local ScopedSignalStack stack; }

}  // namespace win32
