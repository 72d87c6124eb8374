/*
 * Both sides of the single-instance handshake over an InstanceChannel named after the mutex. A
 * second start sends "raise" and waits up to three seconds. The running instance posts the raise
 * to its UI thread and waits up to two seconds, sharing mutex_, changed_ and stopping_ with that
 * task and with Stop.
 */
#include "SingleInstance.h"

#include <chrono>
#include <memory>

#include "app/TraceLog.h"

const WCHAR kSingleInstanceMutexName[] = u"{3558C2CB-F38C-4F13-AAC6-711836BDA48A}";

namespace {

const char kRaiseRequest[] = "raise";
const char kRaised[] = "raised";
const char kNoWindow[] = "no window";
// A second start gives up on the first one after this long and still ends.
constexpr DWORD kActivationTimeLimitMs = 3000;
// How long the channel's thread waits for the UI thread; less than the second start waits.
constexpr auto kUiThreadWait = std::chrono::milliseconds(2000);

using SwitchToThisWindowFn = void (*)(HWND, BOOL);

}  // namespace

bool ActivateRunningInstance() {
  std::string reply;
  bool answered = win32::InstanceChannel::Request(kSingleInstanceMutexName, kRaiseRequest, kActivationTimeLimitMs, reply);
  CTraceLog::GetInstance()->Trace(TRACE_INFO, "another instance runs; asked to bring its window forward: %s",
                                  answered ? reply.c_str() : "no answer");
  // Only the exact "raised" reply counts; "no window", any other text or no answer gives false.
  return answered && reply == kRaised;
}

bool CInstanceActivator::Start(HWND keptWindow, const char* name) {
  Keep(keptWindow, name);
  // The queue exists before Listen, since a request may arrive once the channel listens, and
  // OnRequest posts to it.
  queue_ = std::make_unique<SOUI::SUiThreadQueue>();
  {
    std::lock_guard lock(mutex_);
    // Reset, because a Stop before a restart left it true, and every request would then return at
    // once.
    stopping_ = false;
  }
  if (channel_.Listen(kSingleInstanceMutexName, [this](const std::string& request) { return OnRequest(request); }))
    return true;
  CTraceLog::GetInstance()->Trace(TRACE_WARNING, "single instance: a second start cannot reach this one");
  return false;
}

void CInstanceActivator::Keep(HWND keptWindow, const char* name) {
  keptWindow_ = keptWindow;
  keptName_ = name;
}

void CInstanceActivator::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // A request waiting on the UI thread sees stopping_ and answers "no window" at once.
  changed_.notify_all();
  channel_.Stop();
  queue_.reset();
  keptWindow_ = nullptr;
}

std::string CInstanceActivator::OnRequest(const std::string& request) {
  if (request != kRaiseRequest) return kNoWindow;
  // Shared with the UI thread's task, which may outlive a wait that timed out.
  struct Outcome {
    bool done = false;
    bool raised = false;
  };
  auto outcome = std::make_shared<Outcome>();
  bool posted = queue_->Post([this, outcome] {
    bool raised = RaiseKeptWindow();
    std::lock_guard lock(mutex_);
    outcome->done = true;
    outcome->raised = raised;
    changed_.notify_all();
  });
  std::unique_lock lock(mutex_);
  // Example: a UI thread busy for over 2000 ms makes wait_for return false, so the reply is "no
  // window", within the second start's 3000 ms limit.
  if (!posted || !changed_.wait_for(lock, kUiThreadWait, [&] { return outcome->done || stopping_; })) return kNoWindow;
  return outcome->raised ? kRaised : kNoWindow;
}

bool CInstanceActivator::RaiseKeptWindow() {
  // A kept window that no longer exists is cleared, and the request gets "no window".
  if (!IsWindow(keptWindow_)) {
    keptWindow_ = nullptr;
    return false;
  }
  ShowWindow(keptWindow_, SW_SHOW);
  SetForegroundWindow(keptWindow_);
  HMODULE user32 = GetModuleHandleW(u"user32");
  // Looked up at run time and skipped when absent; ShowWindow and SetForegroundWindow have already
  // been tried.
  auto switchTo = user32 ? reinterpret_cast<SwitchToThisWindowFn>(GetProcAddress(user32, "SwitchToThisWindow")) : nullptr;
  if (switchTo) switchTo(keptWindow_, TRUE);
  CTraceLog::GetInstance()->Trace(TRACE_INFO, "single instance: a second start brought the %s forward", keptName_);
  return true;
}
