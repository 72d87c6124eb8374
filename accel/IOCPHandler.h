#pragma once

#include <windows.h>

// Receives every completion of an IOCPService, on the service's thread, one at a time.
class IOCPHandler {
 public:
  // error is 0 for a successful operation, else the Win32 error it completed with.
  virtual void OnComplete(ULONG_PTR key, DWORD bytes, OVERLAPPED* overlapped, DWORD error) = 0;

 protected:
  ~IOCPHandler() = default;
};
