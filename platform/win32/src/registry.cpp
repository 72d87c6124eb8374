/*
 * Maps the Win32 registry calls onto RegistryStore. A handle is either a predefined root or a
 * RegistryKey object in the handle table. A root resolves to its store folder with full access. A
 * RegistryKey remembers the folder it was opened on and the access asked for. Opening and creating
 * share one path: resolve the base, ask the store for the subkey's folder, then insert a new
 * handle. Value calls resolve the handle and check its access before they read or write the store.
 */
#include <algorithm>
#include <cstring>
#include <memory>

#include "handle_table.h"
#include "registry_store.h"
#include "win32/errors.h"
#include "win32/registry.h"

namespace win32 {
namespace {

// The object behind an opened handle. Both fields are fixed when the key is opened, so different
// access needs a new handle.
class RegistryKey final : public KernelObject {
 public:
  RegistryKey(std::string folder, REGSAM access) : folder(std::move(folder)), access(access) {}
  const std::string folder;
  const REGSAM access;
};

// The resolved form of any handle that Resolve accepts.
struct Key {
  std::string folder;
  REGSAM access = 0;
};

// A predefined root or an open key; false for anything else.
bool Resolve(HKEY key, Key& resolved) {
  struct Root {
    HKEY key;
    const char* name;
  };
  // Roots are compared by handle value before the table lookup. RootFolder creates a root's folder
  // on first use.
  static const Root roots[] = {{HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
                               {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
                               {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"}};
  for (auto& root : roots) {
    if (key == root.key) {
      resolved = {RegistryStore::RootFolder(root.name), KEY_ALL_ACCESS};
      return true;
    }
  }
  // A handle that LookupHandleAs does not yield as a RegistryKey makes Resolve return false.
  auto open = LookupHandleAs<RegistryKey>(key);
  if (!open) return false;
  resolved = {open->folder, open->access};
  return true;
}

// Shared by RegOpenKeyExA (create false) and RegCreateKeyExA (create true). A null subKey becomes
// an empty path, which reopens the base folder under a new handle. The requested access is stored
// as given.
LSTATUS Open(HKEY key, LPCSTR subKey, REGSAM desired, bool create, PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  Key base;
  if (!Resolve(key, base)) return ERROR_INVALID_HANDLE;
  std::string folder;
  bool created = false;
  // On failure nothing is inserted and *result is left untouched.
  LSTATUS status = RegistryStore::OpenKey(base.folder, subKey ? subKey : "", create, folder, &created);
  if (status != ERROR_SUCCESS) return status;
  *result = static_cast<HKEY>(InsertHandle(std::make_shared<RegistryKey>(folder, desired)));
  // created is true when the store made at least one folder along the path. Creating A\B where A
  // exists but B does not reports REG_CREATED_NEW_KEY.
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

// The key, when it was opened with the access the call needs.
LSTATUS WithAccess(HKEY key, REGSAM needed, Key& resolved) {
  if (!Resolve(key, resolved)) return ERROR_INVALID_HANDLE;
  return (resolved.access & needed) == needed ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

}  // namespace
}  // namespace win32

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM desired, PHKEY result) {
  return win32::Open(key, subKey, desired, false, result, nullptr);
}

LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD, LPSTR, DWORD, REGSAM desired, LPSECURITY_ATTRIBUTES,
                        PHKEY result, LPDWORD disposition) {
  // Unlike open, create needs a subKey; an empty string still passes and opens the base itself.
  if (!subKey) return ERROR_INVALID_PARAMETER;
  return win32::Open(key, subKey, desired, true, result, disposition);
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, BYTE* data, LPDWORD size) {
  using namespace win32;
  // Data without size cannot be filled, so it is refused before any lookup.
  if (reserved || (data && !size)) return ERROR_INVALID_PARAMETER;
  Key resolved;
  if (LSTATUS status = WithAccess(key, KEY_QUERY_VALUE, resolved); status != ERROR_SUCCESS) return status;
  RegistryValue value;
  if (LSTATUS status = RegistryStore::QueryValue(resolved.folder, valueName ? valueName : "", value);
      status != ERROR_SUCCESS)
    return status;
  if (type) *type = value.type;
  // Without size, only the type was wanted.
  if (!size) return ERROR_SUCCESS;
  DWORD needed = static_cast<DWORD>(value.data.size());
  // fits is taken before *size is overwritten with the real length. With *size 4 and an 8-byte
  // value, *size becomes 8 and ERROR_MORE_DATA returns with nothing copied. A null data pointer
  // makes the call a size probe that succeeds.
  bool fits = *size >= needed;
  *size = needed;
  if (!data) return ERROR_SUCCESS;
  if (!fits) return ERROR_MORE_DATA;
  std::copy(value.data.begin(), value.data.end(), data);
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD size) {
  using namespace win32;
  // A null data pointer is allowed only with size 0, which stores an empty value.
  if (!data && size) return ERROR_NOACCESS;
  Key resolved;
  if (LSTATUS status = WithAccess(key, KEY_SET_VALUE, resolved); status != ERROR_SUCCESS) return status;
  RegistryValue value{type, data ? std::vector<BYTE>(data, data + size) : std::vector<BYTE>()};
  return RegistryStore::SetValue(resolved.folder, valueName ? valueName : "", value);
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName) {
  using namespace win32;
  Key resolved;
  // Deleting a value needs KEY_SET_VALUE, the same right as setting one.
  if (LSTATUS status = WithAccess(key, KEY_SET_VALUE, resolved); status != ERROR_SUCCESS) return status;
  return RegistryStore::DeleteValue(resolved.folder, valueName ? valueName : "");
}

LSTATUS RegDeleteKeyA(HKEY key, LPCSTR subKey) {
  using namespace win32;
  // An empty subKey would resolve to the handle's own folder, so it is refused here.
  if (!subKey || !*subKey) return ERROR_INVALID_PARAMETER;
  Key resolved;
  if (!Resolve(key, resolved)) return ERROR_INVALID_HANDLE;
  return RegistryStore::DeleteKey(resolved.folder, subKey);
}

LSTATUS RegCloseKey(HKEY key) {
  win32::Key resolved;
  // Resolving first makes an unknown handle report ERROR_INVALID_HANDLE instead of reaching
  // RemoveHandle.
  if (!win32::Resolve(key, resolved)) return ERROR_INVALID_HANDLE;
  win32::RemoveHandle(key);  // the predefined roots are not in the table and stay open
  return ERROR_SUCCESS;
}
