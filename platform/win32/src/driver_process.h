// The driver stand-in as the service manager runs it: a detached kestrixd process, its state
// kept in services/<name>.state under the stand-in system root so that every process sees
// whether the driver runs.
#pragma once

#include <string>

#include "win32/types.h"

namespace win32 {

class DriverProcess {
 public:
  // kestrixd beside the running executable, else the one PARVO_KESTRIXD names; "" when neither.
  static std::string Program();
  // Starts kestrixd for the service and returns once it accepts connections on its device
  // socket; a Win32 error otherwise.
  static DWORD Start(const std::string& serviceName);
  static bool Running(const std::string& serviceName);
  // Ends it and waits until it has gone; false when it was not running.
  static bool Stop(const std::string& serviceName);
};

}  // namespace win32
