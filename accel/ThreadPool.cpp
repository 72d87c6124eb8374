/*
 * Workers block on the job and stop events. Start clears the stop event and creates the workers;
 * Stop sets it and joins each one.
 */
#include "ThreadPool.h"

ThreadPool::~ThreadPool() { Stop(); }

bool ThreadPool::Start(ThreadJobSource* source) {
  ResetEvent(m_stopEvent.Get());
  m_source = source;
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  DWORD count = info.dwNumberOfProcessors == 0 ? 1 : info.dwNumberOfProcessors;
  for (DWORD i = 0; i < count; ++i) {
    HANDLE thread = CreateThread(nullptr, 0, &ThreadPool::WorkerThread, this, 0, nullptr);
    if (thread && thread != INVALID_HANDLE_VALUE) m_threads.push_back(thread);
  }
  return true;
}

void ThreadPool::Stop() {
  SetEvent(m_stopEvent.Get());  // stays set until the next start
  for (HANDLE thread : m_threads) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  m_threads.clear();
}

void ThreadPool::SignalJob() { SetEvent(m_jobEvent.Get()); }

DWORD WINAPI ThreadPool::WorkerThread(LPVOID self) {
  static_cast<ThreadPool*>(self)->Work();
  return 0;
}

void ThreadPool::Work() {
  m_source->ThreadStarted();
  const HANDLE events[] = {m_jobEvent.Get(), m_stopEvent.Get()};
  // A failed wait ends the worker as the stop event does, rather than spinning on Execute.
  while (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0) m_source->Execute();
  m_source->ThreadStopped();
}
