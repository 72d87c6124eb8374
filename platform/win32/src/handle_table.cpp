/*
 * Keeps the process-wide map from handle values to shared KernelObjects behind a shared_mutex:
 * inserts and removals lock it exclusively, lookups share it. Values come from an atomic counter,
 * so reserving one needs no lock. CloseHandle removes the entry and then calls OnHandleClosed with
 * the table unlocked.
 */
#include "handle_table.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "win32/errors.h"
#include "win32/handles.h"

namespace win32 {
namespace {

struct HandleTable {
  std::shared_mutex mutex;
  std::unordered_map<UINT_PTR, std::shared_ptr<KernelObject>> objects;
  // Starts at 0x1000 and steps by 4, so the handles handed out are 0x1000, 0x1004, 0x1008 and so
  // on.
  std::atomic<UINT_PTR> next{0x1000};
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable;  // outlives every static destructor
  return *table;
}

}  // namespace

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  auto& table = Table();
  // The value is reserved before the lock is taken, since fetch_add alone keeps it unique.
  UINT_PTR value = table.next.fetch_add(4);
  std::unique_lock lock(table.mutex);
  table.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  auto& table = Table();
  std::shared_lock lock(table.mutex);
  auto found = table.objects.find(reinterpret_cast<UINT_PTR>(handle));
  return found == table.objects.end() ? nullptr : found->second;
}

std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle) {
  auto& table = Table();
  std::shared_ptr<KernelObject> object;
  {
    std::unique_lock lock(table.mutex);
    auto found = table.objects.find(reinterpret_cast<UINT_PTR>(handle));
    if (found == table.objects.end()) return nullptr;
    object = std::move(found->second);
    table.objects.erase(found);
  }
  // The object is returned after the lock is released, so if this was its last reference, its
  // destructor runs without the table locked.
  return object;
}

}  // namespace win32

BOOL CloseHandle(HANDLE handle) {
  auto object = win32::RemoveHandle(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Runs outside the table lock, once per successful close, since a second CloseHandle finds no
  // entry.
  object->OnHandleClosed();
  return TRUE;
}
