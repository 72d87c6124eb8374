// Alternate signal stacks, so that the crash filter runs even when a thread overflowed its own.
#pragma once

#include <signal.h>

#include <cstddef>

namespace win32 {

// Gives the calling thread an alternate signal stack for its lifetime, unless it has one
// already (the sanitizers install their own); the thread's previous setting comes back when
// the object goes.
class ScopedSignalStack {
 public:
  ScopedSignalStack();
  ~ScopedSignalStack();
  ScopedSignalStack(const ScopedSignalStack&) = delete;
  ScopedSignalStack& operator=(const ScopedSignalStack&) = delete;

 private:
  void* memory_ = nullptr;
  size_t size_ = 0;
  stack_t previous_{};
};

// For a thread the layer did not start: an alternate stack that stays to the thread's end.
void EnsureSignalStack();

}  // namespace win32
