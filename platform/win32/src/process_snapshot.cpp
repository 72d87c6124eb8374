/*
 * Implements the Toolhelp process snapshot. CreateToolhelp32Snapshot walks /proc once through
 * ForEachProcess, turns each ProcessInfo into a PROCESSENTRY32W, and stores the list in a handle
 * object. Process32FirstW rewinds that object's cursor and Process32NextW advances it; each copies
 * one entry under the object's mutex. Only the process flag is served.
 */
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "handle_table.h"
#include "proc_scan.h"
#include "text_codec.h"
#include "win32/errors.h"
#include "win32/processes.h"

namespace win32 {
namespace {

// The processes as they were when the snapshot was taken, walked by a cursor.
class ProcessSnapshot final : public KernelObject {
 public:
  explicit ProcessSnapshot(std::vector<PROCESSENTRY32W> entries) : entries_(std::move(entries)) {}

  BOOL Next(LPPROCESSENTRY32W entry, bool first) {
    // The caller must set dwSize to at least the structure's size.
    if (!entry || entry->dwSize < sizeof(PROCESSENTRY32W)) {
      SetLastError(ERROR_BAD_LENGTH);
      return FALSE;
    }
    std::lock_guard lock(mutex_);
    if (first) next_ = 0;
    // Past the last entry, the cursor stays put and each call fails with ERROR_NO_MORE_FILES.
    if (next_ >= entries_.size()) {
      SetLastError(ERROR_NO_MORE_FILES);
      return FALSE;
    }
    *entry = entries_[next_++];
    return TRUE;
  }

 private:
  std::mutex mutex_;
  const std::vector<PROCESSENTRY32W> entries_;
  size_t next_ = 0;
};

PROCESSENTRY32W ToEntry(const ProcessInfo& process) {
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  entry.th32ProcessID = static_cast<DWORD>(process.pid);
  entry.th32ParentProcessID = static_cast<DWORD>(process.parentPid);
  entry.cntThreads = static_cast<DWORD>(process.threads);
  entry.pcPriClassBase = 8;  // NORMAL_PRIORITY_CLASS's base priority
  std::u16string name = Utf8ToWide(process.imageName);
  // Names are cut to MAX_PATH - 1 units, and the zeroed entry supplies the terminator.
  size_t length = std::min(name.size(), static_cast<size_t>(MAX_PATH - 1));
  std::copy_n(name.begin(), length, entry.szExeFile);
  return entry;
}

}  // namespace
}  // namespace win32

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD) {
  using namespace win32;
  if (!(flags & TH32CS_SNAPPROCESS)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::vector<PROCESSENTRY32W> entries;
  auto collect = [](const ProcessInfo& process, void* context) {
    static_cast<std::vector<PROCESSENTRY32W>*>(context)->push_back(ToEntry(process));
    // Returning true keeps the walk going over every process.
    return true;
  };
  if (!ForEachProcess(collect, &entries)) {
    // Only a failure to open /proc reaches here.
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return InsertHandle(std::make_shared<ProcessSnapshot>(std::move(entries)));
}

BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
  auto object = win32::LookupHandleAs<win32::ProcessSnapshot>(snapshot);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return object->Next(entry, true);
}

BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
  auto object = win32::LookupHandleAs<win32::ProcessSnapshot>(snapshot);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return object->Next(entry, false);
}
