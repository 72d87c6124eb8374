#include "IOCPService.h"

namespace {
// The thread looks at its stop event at least this often.
constexpr DWORD kPollMilliseconds = 500;
}  // namespace

bool IOCPService::StartService(IOCPHandler* handler) {
  m_handler.store(handler);
  if (m_port.IsValid()) return false;
  m_port.Reset(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0));
  if (!m_port.IsValid()) return false;
  ResetEvent(m_stopEvent.Get());
  HANDLE thread = CreateThread(nullptr, 0, &IOCPService::ServiceThread, this, 0, nullptr);
  if (!thread) {
    // A service without its thread would never process a completion; fail, so that the owner
    // stops and a later start can succeed.
    m_port.Close();
    return false;
  }
  m_thread.Reset(thread);
  return true;
}

void IOCPService::StopService() {
  if (!m_thread.IsValid()) return;
  SetEvent(m_stopEvent.Get());
  WaitForSingleObject(m_thread.Get(), INFINITE);
  m_thread.Close();
  m_port.Close();
}

bool IOCPService::AddSocket(SOCKET socket) {
  HANDLE handle = reinterpret_cast<HANDLE>(socket);
  return CreateIoCompletionPort(handle, m_port.Get(), static_cast<ULONG_PTR>(socket), 1) != nullptr;
}

bool IOCPService::PostCompletion(ULONG_PTR key, OVERLAPPED* overlapped) {
  return PostQueuedCompletionStatus(m_port.Get(), 0, key, overlapped) != FALSE;
}

DWORD WINAPI IOCPService::ServiceThread(LPVOID self) {
  static_cast<IOCPService*>(self)->Run();
  return 0;
}

void IOCPService::Run() {
  do {
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* overlapped = nullptr;
    if (GetQueuedCompletionStatus(m_port.Get(), &bytes, &key, &overlapped, kPollMilliseconds)) {
      m_handler.load()->OnComplete(key, bytes, overlapped, 0);
    } else {
      DWORD error = GetLastError();
      // A failed operation was dequeued; a failure of the wait itself dequeued nothing.
      if (error != WAIT_TIMEOUT && overlapped) m_handler.load()->OnComplete(key, bytes, overlapped, error);
    }
  } while (WaitForSingleObject(m_stopEvent.Get(), 0) != WAIT_OBJECT_0);
}
