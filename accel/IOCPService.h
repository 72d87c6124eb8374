#pragma once

#include <winsock2.h>

#include <atomic>

#include "EventHolder.h"
#include "HandleHolder.h"
#include "IOCPHandler.h"

// One completion port and one thread that waits on it and hands every completion to an
// IOCPHandler. Stopped (no port, no thread) -> running -> stopped, and it can run again.
// Destruction does not stop a running thread: owners stop the service first.
class IOCPService {
 public:
  IOCPService() = default;
  IOCPService(const IOCPService&) = delete;
  IOCPService& operator=(const IOCPService&) = delete;

  // Remembers the handler (also when the call fails); false when already running, or when the
  // port or the thread cannot be made, in which case nothing is left behind.
  bool StartService(IOCPHandler* handler);
  // Ends the thread, about 500 ms after the request at the latest plus the completion it is
  // handling, and closes thread and port. Nothing to do when the service is not running.
  void StopService();
  // Associates the socket with the port under the socket itself as key.
  bool AddSocket(SOCKET socket);
  // Queues a completion of 0 bytes, which reaches the handler as a success.
  bool PostCompletion(ULONG_PTR key, OVERLAPPED* overlapped);

 private:
  static DWORD WINAPI ServiceThread(LPVOID self);
  void Run();

  HandleHolder m_port;
  EventHolder m_stopEvent;
  HandleHolder m_thread;
  // Replaced by StartService while the thread reads it.
  std::atomic<IOCPHandler*> m_handler{nullptr};
};
