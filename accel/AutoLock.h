#pragma once

#include <windows.h>

// Holds a critical section for the lifetime of the scope.
class AutoLock {
 public:
  explicit AutoLock(CRITICAL_SECTION* section) : m_section(section) { EnterCriticalSection(m_section); }
  virtual ~AutoLock() { LeaveCriticalSection(m_section); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  CRITICAL_SECTION* m_section;
};
