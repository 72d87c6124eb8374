/*
 * Implements CreateThread on detached pthreads. Each thread is a Waitable whose end, recorded
 * under the dispatcher lock, wakes the handles that wait on it and fixes its exit code.
 * CreateThread blocks until the new thread has published its id, because the start context lives
 * on the creator's stack. GetCurrentThreadId is the kernel thread id, cached per thread.
 */
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <memory>

#include "dispatcher.h"
#include "fault_injection.h"
#include "signal_stack.h"
#include "win32/errors.h"
#include "win32/thread_priority.h"
#include "win32/threads.h"

namespace win32 {
namespace {

class Thread final : public Waitable {
 public:
  Thread(LPTHREAD_START_ROUTINE start, LPVOID parameter) : start_(start), parameter_(parameter) {}

  // Called with the dispatcher lock held, the same lock that Run takes to set ended_.
  bool IsSignalledLocked(DWORD) const override { return ended_; }

  void Run() {
    DWORD code = start_(parameter_);
    // The exit code and ended_ change together under the lock, so neither a woken waiter nor
    // ExitCode sees one without the other.
    std::lock_guard lock(DispatcherLock());
    exitCode_ = code;
    ended_ = true;
    WakeWaitersLocked();
  }

  DWORD ExitCode() {
    std::lock_guard lock(DispatcherLock());
    return ended_ ? exitCode_ : STILL_ACTIVE;
  }

 private:
  LPTHREAD_START_ROUTINE start_;
  LPVOID parameter_;
  bool ended_ = false;
  DWORD exitCode_ = STILL_ACTIVE;
};

struct StartContext {
  std::shared_ptr<Thread> thread;
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t started = PTHREAD_COND_INITIALIZER;
  DWORD threadId = 0;
};

void* Trampoline(void* argument) {
  auto* context = static_cast<StartContext*>(argument);
  // Copied before the handshake: after the unlock, the context on the creator's stack is gone, and
  // this copy keeps the Thread alive while it runs.
  std::shared_ptr<Thread> thread = context->thread;
  pthread_mutex_lock(&context->mutex);
  context->threadId = GetCurrentThreadId();
  pthread_cond_signal(&context->started);
  pthread_mutex_unlock(&context->mutex);  // the creator frees the context after this
  RunAtNormalPriority();
  ScopedSignalStack signalStack;  // the crash filter runs on it, even after a stack overflow
  thread->Run();
  return nullptr;
}

}  // namespace
}  // namespace win32

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD, LPDWORD threadId) {
  using namespace win32;
  // A fault injected by a test fails the call, with the injected error, before any thread exists.
  if (Fault fault = TakeFault(win32test::Call::CreateThread)) {
    SetLastError(fault.error);
    return nullptr;
  }
  auto thread = std::make_shared<Thread>(start, parameter);
  StartContext context;
  context.thread = thread;

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  // Smaller sizes, 0 included, keep the default stack.
  if (stackSize >= static_cast<SIZE_T>(PTHREAD_STACK_MIN)) pthread_attr_setstacksize(&attributes, stackSize);
  pthread_t native;
  pthread_mutex_lock(&context.mutex);
  int failed = pthread_create(&native, &attributes, Trampoline, &context);
  pthread_attr_destroy(&attributes);
  if (failed) {
    pthread_mutex_unlock(&context.mutex);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  while (context.threadId == 0) pthread_cond_wait(&context.started, &context.mutex);
  pthread_mutex_unlock(&context.mutex);
  if (threadId) *threadId = context.threadId;
  return InsertHandle(std::move(thread));
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
  auto thread = win32::LookupHandleAs<win32::Thread>(handle);
  if (!thread || !exitCode) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exitCode = thread->ExitCode();
  return TRUE;
}

DWORD GetCurrentThreadId() {
  // The syscall runs once per thread, on the first call.
  thread_local DWORD id = static_cast<DWORD>(syscall(SYS_gettid));
  return id;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

// The pseudo-handles Windows gives for the calling process and thread.
HANDLE GetCurrentProcess() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }
HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)); }
