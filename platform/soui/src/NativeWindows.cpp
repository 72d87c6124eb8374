/*
 * Keeps every native window in one process-wide table guarded by a mutex. Register hands out
 * handles and binds each window to the registering thread. Find gives only that thread the
 * window's record, while Post reaches the window from any thread through that thread's message
 * loop.
 */
#include "NativeWindows.h"

#include <map>
#include <mutex>

#include "soui/SMessageLoop.h"

namespace SOUI::native {
namespace {
struct Table {
  std::mutex mutex;
  std::map<HWND, Window> windows;  // ordered by handle, so by creation
  UINT_PTR next = 0x10000;
};
Table& TheTable() {
  // The table is allocated and never freed, so it stays usable during static destruction.
  static Table* table = new Table;
  return *table;
}
}  // namespace

HWND Register(CSimpleWnd* wnd, HWND owner, const RECT& rect) {
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  // Handle values grow and are never reused, so a stale handle never names a new window.
  HWND handle = reinterpret_cast<HWND>(table.next);
  // Example: the first three handles are 0x10000, 0x10004 and 0x10008.
  table.next += 4;
  // The window is bound to the calling thread and its message loop. Its visible, minimised,
  // enabled and destroying flags start at their defaults.
  table.windows.emplace(handle, Window{wnd, owner, &SMessageLoop::ForCurrentThread(), std::this_thread::get_id(), rect});
  return handle;
}

void Unregister(HWND window) {
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  table.windows.erase(window);
}

Window* Find(HWND window) {
  if (!window) return nullptr;
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  auto found = table.windows.find(window);
  // A window belonging to another thread yields null. The pointer stays valid after the lock is
  // released, because std::map nodes do not move until the window is erased.
  if (found == table.windows.end() || found->second.thread != std::this_thread::get_id()) return nullptr;
  return &found->second;
}

bool Exists(HWND window) {
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  return table.windows.count(window) > 0;
}

std::vector<HWND> Owned(HWND owner) {
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  std::vector<HWND> owned;
  for (auto& [handle, window] : table.windows)
    if (window.owner == owner) owned.push_back(handle);
  return owned;
}

bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Table& table = TheTable();
  std::lock_guard lock(table.mutex);
  auto found = table.windows.find(window);
  if (found == table.windows.end()) return false;
  // The post is made while the lock is held, so the window cannot be unregistered in between.
  found->second.loop->Post(window, message, wParam, lParam);
  return true;
}

}  // namespace SOUI::native
