// SetUnhandledExceptionFilter over the fatal signals, and the switch that redirects the entry.
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "program_folder.h"
#include "signal_stack.h"
#include "win32/errors.h"
#include "win32/exceptions.h"
#include "win32/processes.h"
#include "win32/threads.h"

namespace win32 {
namespace {

using SetFilterEntry = LPTOP_LEVEL_EXCEPTION_FILTER (*)(LPTOP_LEVEL_EXCEPTION_FILTER);

// Each of these is routed to OnFatalSignal and blocked while it runs.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
// Where calls of SetUnhandledExceptionFilter go once a program redirected the entry.
std::atomic<SetFilterEntry> g_redirect{nullptr};
// The thread whose fault is being handled; 0 when none.
std::atomic<DWORD> g_faultingThread{0};

// Translates a signal to the exception code a filter expects. SIGFPE splits on si_code, and any
// other signal, which here is SIGABRT, reports a stack buffer overrun.
DWORD ExceptionCode(int signal, int code) {
  switch (signal) {
    case SIGSEGV: return EXCEPTION_ACCESS_VIOLATION;
    case SIGBUS: return EXCEPTION_IN_PAGE_ERROR;
    case SIGILL: return EXCEPTION_ILLEGAL_INSTRUCTION;
    case SIGFPE:
      if (code == FPE_INTDIV) return EXCEPTION_INT_DIVIDE_BY_ZERO;
      if (code == FPE_INTOVF) return EXCEPTION_INT_OVERFLOW;
      return EXCEPTION_FLT_INVALID_OPERATION;
    default: return STATUS_STACK_BUFFER_OVERRUN;
  }
}

void FillContext(const void* native, CONTEXT& context) {
#if defined(__x86_64__)
  const auto* registers = static_cast<const ucontext_t*>(native)->uc_mcontext.gregs;
  auto reg = [registers](int index) { return static_cast<DWORD64>(registers[index]); };
  context.ContextFlags = CONTEXT_INTEGER;
  context.EFlags = static_cast<DWORD>(reg(REG_EFL));
  context.Rax = reg(REG_RAX), context.Rcx = reg(REG_RCX), context.Rdx = reg(REG_RDX), context.Rbx = reg(REG_RBX);
  context.Rsp = reg(REG_RSP), context.Rbp = reg(REG_RBP), context.Rsi = reg(REG_RSI), context.Rdi = reg(REG_RDI);
  context.R8 = reg(REG_R8), context.R9 = reg(REG_R9), context.R10 = reg(REG_R10), context.R11 = reg(REG_R11);
  context.R12 = reg(REG_R12), context.R13 = reg(REG_R13), context.R14 = reg(REG_R14), context.R15 = reg(REG_R15);
  context.Rip = reg(REG_RIP);
#else
  (void)native;
  (void)context;
#endif
}

bool IsWrite(const void* native) {
#if defined(__x86_64__)
  // Bit 1 of the page-fault error code is set for a write, so an error code of 6 reports a write
  // and 4 a read.
  return (static_cast<const ucontext_t*>(native)->uc_mcontext.gregs[REG_ERR] & 2) != 0;  // page-fault W bit
#else
  (void)native;
  return false;
#endif
}

// The signal's own action: on return a fault repeats, a raised signal is delivered again.
void TakeDefaultAction(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  raise(signal);
}

void OnFatalSignal(int signal, siginfo_t* info, void* native) {
  DWORD self = GetCurrentThreadId();
  DWORD idle = 0;
  // Only the first faulting thread proceeds. A second fault on that same thread, as from inside
  // the filter, takes the default action at once, and any other thread sleeps until the process
  // ends.
  if (!g_faultingThread.compare_exchange_strong(idle, self)) {
    if (idle == self) return TakeDefaultAction(signal);
    for (;;) pause();  // the first faulting thread ends the process
  }
  EXCEPTION_RECORD record{};
  CONTEXT context{};
  FillContext(native, context);
  record.ExceptionCode = ExceptionCode(signal, info->si_code);
  record.ExceptionAddress = reinterpret_cast<PVOID>(static_cast<UINT_PTR>(context.Rip));
  record.NumberParameters = 4;
  // The first two parameters follow the access-violation layout: 1 for a write, then the address.
  // The signal and si_code follow them, which the dump's exception section reads back.
  record.ExceptionInformation[0] = signal == SIGSEGV && IsWrite(native) ? 1 : 0;
  record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
  record.ExceptionInformation[2] = static_cast<ULONG_PTR>(signal);
  record.ExceptionInformation[3] = static_cast<ULONG_PTR>(static_cast<LONG_PTR>(info->si_code));
  EXCEPTION_POINTERS pointers{&record, &context};

  LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load();
  LONG result = filter ? filter(&pointers) : EXCEPTION_CONTINUE_SEARCH;
  // Continuing releases the claim and returns, so the faulting instruction runs again.
  if (result == EXCEPTION_CONTINUE_EXECUTION) {
    g_faultingThread.store(0);
    return;
  }
  // A handled exception exits with the shell's signal status, e.g. 139 for SIGSEGV (128 + 11).
  if (result == EXCEPTION_EXECUTE_HANDLER) _exit(128 + signal);
  TakeDefaultAction(signal);
}

void InstallHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    ExecutablePathWide();  // computed now, so the filter can ask for it inside the signal
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    // SA_ONSTACK runs the handler on the alternate stack, so even an overflowed stack can still be
    // reported.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kFatalSignals) sigaddset(&action.sa_mask, signal);
    for (int signal : kFatalSignals) sigaction(signal, &action, nullptr);
  });
}

}  // namespace
}  // namespace win32

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
  using namespace win32;
  // Once a program has redirected the entry, every call goes to its target and nothing is
  // installed here.
  if (SetFilterEntry redirect = g_redirect.load()) return redirect(filter);
  EnsureSignalStack();
  InstallHandlers();
  // Returns the previous filter, which is null on the first call.
  return g_filter.exchange(filter);
}

BOOL WriteProcessMemory(HANDLE process, LPVOID baseAddress, LPCVOID buffer, SIZE_T size, SIZE_T* bytesWritten) {
  using namespace win32;
  if (bytesWritten) *bytesWritten = 0;
  if (process != GetCurrentProcess()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const auto* bytes = static_cast<const BYTE*>(buffer);
  // Only one write is accepted: a 5-byte relative jump (opcode 0xE9) placed at the start of
  // SetUnhandledExceptionFilter. Nothing is written to memory; the jump's target is recorded as
  // the redirect instead.
  if (baseAddress != reinterpret_cast<LPVOID>(&SetUnhandledExceptionFilter) || size != 5 || !bytes || bytes[0] != 0xE9) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  std::int32_t displacement;
  std::memcpy(&displacement, bytes + 1, sizeof displacement);
  // The displacement counts from the end of the 5-byte instruction. At base 0x1000, a displacement
  // of 0x20 targets 0x1025, and a negative one points backwards.
  UINT_PTR target = reinterpret_cast<UINT_PTR>(baseAddress) + 5 + static_cast<UINT_PTR>(static_cast<LONG_PTR>(displacement));
  g_redirect.store(reinterpret_cast<SetFilterEntry>(target));
  // Reports all 5 bytes as written, as if the jump had been patched in.
  if (bytesWritten) *bytesWritten = size;
  return TRUE;
}
