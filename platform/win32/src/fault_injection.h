// The layer's side of the test faults (win32/fault_testing.h).
#pragma once

#include <memory>

#include "win32/fault_testing.h"

namespace win32 {

struct Fault {
  enum class Kind { None, FailWhenIssued, CompleteWithError, HoldCompletion } kind = Kind::None;
  DWORD error = 0;
  explicit operator bool() const { return kind != Kind::None; }
};

// Takes the fault armed for this kind of call, if any; it fires once.
Fault TakeFault(win32test::Call call);

class CompletionPort;
struct CompletionPacket;

// The completion of the operation with this OVERLAPPED is to be held (a HoldCompletion fault).
void HoldCompletionOf(const OVERLAPPED* overlapped);
// Keeps the packet from the port when its operation's completion is to be held; false when it
// goes to the port as usual.
bool KeepIfHeld(const std::shared_ptr<CompletionPort>& port, const CompletionPacket& packet);

}  // namespace win32
