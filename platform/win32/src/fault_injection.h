// The layer's side of the test faults (win32/fault_testing.h).
#pragma once

#include "win32/fault_testing.h"

namespace win32 {

struct Fault {
  enum class Kind { None, FailWhenIssued, CompleteWithError } kind = Kind::None;
  DWORD error = 0;
  explicit operator bool() const { return kind != Kind::None; }
};

// Takes the fault armed for this kind of call, if any; it fires once.
Fault TakeFault(win32test::Call call);

}  // namespace win32
