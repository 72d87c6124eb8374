// A request channel beside a named mutex, for the processes of one user and system root. The
// process that created the mutex listens; a later process that met ERROR_ALREADY_EXISTS asks it
// something and reads one reply. A Windows program would hand the first instance's window
// handle to the second through shared memory; windows do not cross processes here, so the
// first instance does the work on the second one's behalf.
#pragma once

#include <functional>
#include <string>

#include "posix_ops.h"
#include "types.h"

namespace win32 {

class InstanceChannel {
 public:
  // Runs on the channel's own thread, one request at a time; returns the reply.
  using Handler = std::function<std::string(const std::string& request)>;

  InstanceChannel() = default;
  InstanceChannel(const InstanceChannel&) = delete;
  InstanceChannel& operator=(const InstanceChannel&) = delete;
  ~InstanceChannel() { Stop(); }

  // Serves the mutex's channel until Stop; false when its socket cannot be made.
  bool Listen(LPCWSTR mutexName, Handler handler);
  // Returns once a handler that runs has returned; the channel is gone afterwards.
  void Stop();

  // Sends one request and waits at most `timeoutMs` for the reply; false when nobody listens,
  // the listener is not of this user, or the time runs out.
  static bool Request(LPCWSTR mutexName, const std::string& request, DWORD timeoutMs, std::string& reply);

 private:
  void Answer();

  posix::PrivateListener listener_;
  Handler handler_;
  posix::RestingAcceptor acceptor_;
  posix::ServeThread serve_;
};

}  // namespace win32
