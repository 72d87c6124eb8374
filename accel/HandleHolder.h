#pragma once

#include <windows.h>

// A kernel handle owned by a member. "No handle" is -1 (INVALID_HANDLE_VALUE), never 0.
class HandleHolder {
 public:
  HandleHolder() = default;
  // Takes a handle as a create call returned it: null (failure) is kept as no handle.
  explicit HandleHolder(HANDLE handle) { Reset(handle); }
  ~HandleHolder() { Close(); }
  HandleHolder(const HandleHolder&) = delete;
  HandleHolder& operator=(const HandleHolder&) = delete;

  HANDLE Get() const { return m_handle; }
  bool IsValid() const { return m_handle != INVALID_HANDLE_VALUE; }
  // Closes the held handle and holds this one instead.
  void Reset(HANDLE handle) {
    Close();
    m_handle = handle ? handle : INVALID_HANDLE_VALUE;
  }
  void Close() {
    if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE m_handle = INVALID_HANDLE_VALUE;
};
