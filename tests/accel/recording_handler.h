// An IOCPHandler that records what reaches it, for tests that wait for completions.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "IOCPHandler.h"

struct RecordedCompletion {
  ULONG_PTR key;
  DWORD bytes;
  OVERLAPPED* overlapped;
  DWORD error;
  DWORD threadId;
};

class RecordingHandler : public IOCPHandler {
 public:
  void OnComplete(ULONG_PTR key, DWORD bytes, OVERLAPPED* overlapped, DWORD error) override {
    std::lock_guard lock(m_mutex);
    m_seen.push_back({key, bytes, overlapped, error, GetCurrentThreadId()});
    m_arrived.notify_all();
  }

  // Waits (generously) until count completions arrived.
  bool WaitFor(size_t count) {
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, std::chrono::seconds(20), [&] { return m_seen.size() >= count; });
  }

  std::vector<RecordedCompletion> Seen() {
    std::lock_guard lock(m_mutex);
    return m_seen;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_arrived;
  std::vector<RecordedCompletion> m_seen;
};
