// The service control manager. Services are registry keys under
// HKLM\SYSTEM\CurrentControlSet\Services, as on Windows; a kernel-driver service runs as the
// driver stand-in (driver_process.h).
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver_process.h"
#include "handle_table.h"
#include "registry_store.h"
#include "text_codec.h"
#include "win32/errors.h"
#include "win32/registry.h"
#include "win32/services.h"
#include "win32/system_root.h"
#include "win32/windows_paths.h"

namespace win32 {
namespace {

// Relative to HKEY_LOCAL_MACHINE; each service is a subkey with the service's name.
constexpr char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services";
// Holds one binary value per group, which UnusedTag reads as four-byte tags after a four-byte lead
// word.
constexpr char kGroupOrderKey[] = "SYSTEM\\CurrentControlSet\\Control\\GroupOrderList";
// The Start value that StartServiceA refuses with ERROR_SERVICE_DISABLED.
constexpr DWORD kDisabled = 4;
// Reported in dwControlsAccepted while the driver runs; ControlService accepts only
// SERVICE_CONTROL_STOP.
constexpr DWORD kAcceptStop = 1;

// Carries no state; CreateServiceW and OpenServiceA only check that their manager handle is one.
class ServiceManager final : public KernelObject {};

// Holds the service name rather than a key handle, so each call reads the registry afresh and sees
// changes made through other handles. access is checked by WithAccess.
class Service final : public KernelObject {
 public:
  Service(std::string name, DWORD access) : name(std::move(name)), access(access) {}
  const std::string name;
  const DWORD access;
};

// An open registry key, closed with its scope.
class ServiceKey {
 public:
  // Goes through the public Reg calls on HKEY_LOCAL_MACHINE, so the key gets KEY_ALL_ACCESS and
  // every later value call passes its access check. With create, missing keys along the path are
  // made.
  ServiceKey(const std::string& path, bool create) {
    status_ = create ? RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                                       nullptr)
                     : RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &key_);
  }
  // Only a successful open produced a handle to close.
  ~ServiceKey() {
    if (status_ == ERROR_SUCCESS) RegCloseKey(key_);
  }
  ServiceKey(const ServiceKey&) = delete;
  ServiceKey& operator=(const ServiceKey&) = delete;

  bool Open() const { return status_ == ERROR_SUCCESS; }
  // True only for a REG_DWORD of exactly four bytes. A longer value fails with ERROR_MORE_DATA,
  // and a shorter one fails the size test.
  bool Word(const char* name, DWORD& value) const {
    DWORD size = sizeof value, type = 0;
    return Open() && RegQueryValueExA(key_, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == 0 &&
           type == REG_DWORD && size == sizeof value;
  }
  // Takes two calls: the first, with null data, only returns the length, and the second fills the
  // resized vector.
  bool Bytes(const char* name, std::vector<BYTE>& value) const {
    DWORD size = 0;
    if (!Open() || RegQueryValueExA(key_, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return false;
    value.resize(size);
    return RegQueryValueExA(key_, name, nullptr, nullptr, value.data(), &size) == ERROR_SUCCESS;
  }
  // Cuts at the first NUL, which drops the terminator SetText stores; for a REG_MULTI_SZ value,
  // only the first name remains.
  bool Text(const char* name, std::string& value) const {
    std::vector<BYTE> bytes;
    if (!Bytes(name, bytes)) return false;
    value.assign(bytes.begin(), bytes.end());
    value.resize(value.find('\0') == std::string::npos ? value.size() : value.find('\0'));
    return true;
  }
  void SetWord(const char* name, DWORD value) {
    RegSetValueExA(key_, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  // The length comes from size() plus one for the terminator, so embedded NULs such as the
  // dependency list's are stored whole.
  void SetText(const char* name, DWORD type, const std::string& value) {
    RegSetValueExA(key_, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
  }

 private:
  HKEY key_ = nullptr;
  LSTATUS status_;
};

// For example, "x" gives SYSTEM\CurrentControlSet\Services\x.
std::string ServicePath(const std::string& name) { return std::string(kServicesKey) + "\\" + name; }

// A registered service is a key with a "Type" value; other keys there are only settings.
bool Registered(const std::string& name, DWORD* type = nullptr) {
  DWORD value;
  // The key is opened and closed within this statement.
  bool found = ServiceKey(ServicePath(name), false).Word("Type", value);
  if (found && type) *type = value;
  return found;
}

// DeleteService sets a nonzero DeleteFlag on a running service. The key and its Type stay until
// ControlService stops the service, so it still counts as registered.
bool MarkedForDelete(const std::string& name) {
  DWORD flag = 0;
  return ServiceKey(ServicePath(name), false).Word("DeleteFlag", flag) && flag != 0;
}

// Up to 256 bytes of UTF-8 with no slash of either kind, so the name is one registry key and one
// folder. A leading dot is refused as the store would refuse it.
bool ValidName(const std::string& name) {
  return !name.empty() && name.size() <= 256 && name.find_first_of("\\/") == std::string::npos && name[0] != '.';
}

// The smallest tag no service of the group holds and the group's load order does not list.
DWORD UnusedTag(const std::string& group) {
  std::vector<DWORD> used;
  std::vector<BYTE> order;
  if (ServiceKey(kGroupOrderKey, false).Bytes(group.c_str(), order)) {
    // Starts at offset 4, skipping the first word; each following four bytes is a tag, and a
    // trailing piece shorter than four is ignored.
    for (size_t at = 4; at + 4 <= order.size(); at += 4) {
      DWORD tag;
      std::memcpy(&tag, &order[at], 4);
      used.push_back(tag);
    }
  }
  std::string services;
  // Lists services directly through the store. If the Services key is missing, services stays
  // empty and only the order list counts.
  RegistryStore::OpenKey(RegistryStore::RootFolder("HKEY_LOCAL_MACHINE"), kServicesKey, false, services);
  for (auto& name : services.empty() ? std::vector<std::string>() : RegistryStore::SubKeys(services)) {
    ServiceKey key(ServicePath(name), false);
    std::string theirs;
    DWORD tag;
    // Group names compare case-sensitively here, unlike registry names.
    if (key.Text("Group", theirs) && theirs == group && key.Word("Tag", tag)) used.push_back(tag);
  }
  // Counts up from 1: with used {1, 2, 4}, the result is 3.
  DWORD tag = 1;
  while (std::find(used.begin(), used.end(), tag) != used.end()) ++tag;
  return tag;
}

// "system32\drivers\x.sys" lies under the system root, as do "\SystemRoot\..." paths; full
// paths ("C:\...", "\??\C:\...") name Linux files through the drive table.
std::string ImageFile(const std::string& imagePath) {
  std::string path = imagePath;
  auto startsWith = [&](const char* prefix) { return path.compare(0, std::strlen(prefix), prefix) == 0; };
  if (startsWith("\\??\\")) path.erase(0, 4);
  std::string linuxPath;
  // 12 is the length of "\SystemRoot\". "\SystemRoot\system32\drivers\x.sys" becomes the system
  // root plus "/system32/drivers/x.sys".
  if (startsWith("\\SystemRoot\\")) {
    linuxPath = SystemRoot() + "/" + path.substr(12);
  } else if (path.size() > 1 && path[1] == ':') {
    if (!WindowsToLinuxPath(Utf8ToWide(path), linuxPath)) return std::string();
    return linuxPath;
  } else {
    linuxPath = SystemRoot() + "/" + path;
  }
  // Relative and SystemRoot paths keep their backslashes until here.
  std::replace(linuxPath.begin(), linuxPath.end(), '\\', '/');
  return linuxPath;
}

template <class T>
std::shared_ptr<T> Lookup(SC_HANDLE handle) {
  auto object = LookupHandleAs<T>(handle);
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

// Returns null with ERROR_ACCESS_DENIED when any needed bit is missing. A handle opened with only
// SERVICE_QUERY_STATUS cannot start the service.
std::shared_ptr<Service> WithAccess(SC_HANDLE handle, DWORD needed) {
  auto service = Lookup<Service>(handle);
  if (service && (service->access & needed) != needed) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return service;
}

// The state comes only from whether the driver process runs; every other field is zeroed.
void FillStatus(const std::string& name, DWORD type, LPSERVICE_STATUS status) {
  bool running = DriverProcess::Running(name);
  *status = SERVICE_STATUS{};
  status->dwServiceType = type;
  status->dwCurrentState = running ? SERVICE_RUNNING : SERVICE_STOPPED;
  status->dwControlsAccepted = running ? kAcceptStop : 0;
}

}  // namespace
}  // namespace win32

SC_HANDLE OpenSCManagerA(LPCSTR machineName, LPCSTR databaseName, DWORD) {
  if (machineName && *machineName) {
    SetLastError(ERROR_INVALID_NAME);  // no other machine is reachable from here
    return nullptr;
  }
  // Only an absent or empty name or "ServicesActive" is accepted, compared case-sensitively.
  if (databaseName && *databaseName && std::string(databaseName) != "ServicesActive") {
    SetLastError(ERROR_DATABASE_DOES_NOT_EXIST);
    return nullptr;
  }
  return win32::InsertHandle(std::make_shared<win32::ServiceManager>());
}

// Every check runs before anything is written. A tagId requires a group because tags are unique
// within a group.
SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR serviceName, LPCWSTR displayName, DWORD desiredAccess,
                         DWORD serviceType, DWORD startType, DWORD errorControl, LPCWSTR binaryPathName,
                         LPCWSTR loadOrderGroup, LPDWORD tagId, LPCWSTR dependencies, LPCWSTR, LPCWSTR) {
  using namespace win32;
  if (!Lookup<ServiceManager>(manager)) return nullptr;
  std::string name = serviceName ? WideToUtf8(serviceName) : std::string();
  std::string group = loadOrderGroup ? WideToUtf8(loadOrderGroup) : std::string();
  if (!ValidName(name)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  if (!binaryPathName || !*binaryPathName || (tagId && group.empty())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A key that exists but has no Type value is not registered, so its key is reused and filled in
  // as a new service.
  if (Registered(name)) {
    SetLastError(MarkedForDelete(name) ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS);
    return nullptr;
  }
  ServiceKey key(ServicePath(name), true);
  if (!key.Open()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  key.SetWord("Type", serviceType);
  key.SetWord("Start", startType);
  key.SetWord("ErrorControl", errorControl);
  key.SetText("ImagePath", REG_EXPAND_SZ, WideToUtf8(binaryPathName));
  key.SetText("DisplayName", REG_SZ, displayName ? WideToUtf8(displayName) : name);
  if (!group.empty()) key.SetText("Group", REG_SZ, group);
  if (dependencies && *dependencies) {
    std::u16string list;  // names, each terminated, and an empty one at the end
    // Walks the input list: at moves past each name and its NUL until it meets an empty name.
    for (const WCHAR* at = dependencies; *at; at += std::char_traits<char16_t>::length(at) + 1)
      list += std::u16string(at) + u'\0';  // SetText adds the list's final terminator
    std::string narrow = WideToUtf8(list);
    key.SetText("DependOnService", REG_MULTI_SZ, narrow);
  }
  // Group is already written, but this service has no Tag yet, so UnusedTag does not count it.
  if (tagId) {
    *tagId = UnusedTag(group);
    key.SetWord("Tag", *tagId);
  }
  SetLastError(ERROR_SUCCESS);
  return InsertHandle(std::make_shared<Service>(name, desiredAccess));
}

// desiredAccess is stored as given and checked by each later call on the handle.
SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR serviceName, DWORD desiredAccess) {
  using namespace win32;
  if (!Lookup<ServiceManager>(manager)) return nullptr;
  if (!serviceName || !ValidName(serviceName)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  if (!Registered(serviceName)) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  return InsertHandle(std::make_shared<Service>(serviceName, desiredAccess));
}

BOOL StartServiceA(SC_HANDLE handle, DWORD, LPCSTR*) {
  using namespace win32;
  auto service = WithAccess(handle, SERVICE_START);
  if (!service) return FALSE;
  ServiceKey key(ServicePath(service->name), false);
  DWORD type = 0, start = 0;
  std::string imagePath;
  DWORD error = ERROR_SUCCESS;
  // The checks run in order and the first failure sets the error. A disabled driver that is also
  // running reports ERROR_SERVICE_DISABLED.
  if (!key.Word("Type", type)) {
    error = ERROR_SERVICE_DOES_NOT_EXIST;
  } else if (MarkedForDelete(service->name)) {
    error = ERROR_SERVICE_MARKED_FOR_DELETE;
  } else if (key.Word("Start", start) && start == kDisabled) {
    error = ERROR_SERVICE_DISABLED;
  } else if (DriverProcess::Running(service->name)) {
    error = ERROR_SERVICE_ALREADY_RUNNING;
  } else if (type != SERVICE_KERNEL_DRIVER) {
    error = ERROR_NOT_SUPPORTED;  // the only services here are drivers
  } else if (!key.Text("ImagePath", imagePath) || access(ImageFile(imagePath).c_str(), F_OK) != 0) {
    error = ERROR_FILE_NOT_FOUND;
  } else {
    error = DriverProcess::Start(service->name);
  }
  SetLastError(error);
  return error == ERROR_SUCCESS;
}

BOOL QueryServiceStatus(SC_HANDLE handle, LPSERVICE_STATUS status) {
  using namespace win32;
  auto service = WithAccess(handle, SERVICE_QUERY_STATUS);
  if (!service) return FALSE;
  DWORD type = 0;
  if (!status || !Registered(service->name, &type)) {
    SetLastError(status ? ERROR_SERVICE_DOES_NOT_EXIST : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  FillStatus(service->name, type, status);
  return TRUE;
}

BOOL ControlService(SC_HANDLE handle, DWORD control, LPSERVICE_STATUS status) {
  using namespace win32;
  // The control is checked before the handle, so an unsupported control on a bad handle reports
  // ERROR_INVALID_SERVICE_CONTROL.
  if (control != SERVICE_CONTROL_STOP) {
    SetLastError(ERROR_INVALID_SERVICE_CONTROL);
    return FALSE;
  }
  auto service = WithAccess(handle, SERVICE_STOP);
  if (!service) return FALSE;
  DWORD type = 0;
  if (!Registered(service->name, &type)) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return FALSE;
  }
  // A false return from Stop is reported as the service not running.
  if (!DriverProcess::Stop(service->name)) {
    SetLastError(ERROR_SERVICE_NOT_ACTIVE);
    return FALSE;
  }
  // A service deleted while it ran goes once it has stopped.
  if (MarkedForDelete(service->name)) RegistryStore::DeleteKey(RegistryStore::RootFolder("HKEY_LOCAL_MACHINE"),
                                                               ServicePath(service->name), true);
  // Filled after any deletion, using the type read before it; FillStatus asks only DriverProcess.
  if (status) FillStatus(service->name, type, status);
  return TRUE;
}

BOOL DeleteService(SC_HANDLE handle) {
  using namespace win32;
  auto service = WithAccess(handle, DELETE);
  if (!service) return FALSE;
  if (!Registered(service->name)) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return FALSE;
  }
  if (MarkedForDelete(service->name)) {
    SetLastError(ERROR_SERVICE_MARKED_FOR_DELETE);
    return FALSE;
  }
  // A running driver keeps its key, flagged, so that ControlService can finish the delete. A
  // stopped one is removed with its whole subtree now.
  if (DriverProcess::Running(service->name)) {
    ServiceKey(ServicePath(service->name), false).SetWord("DeleteFlag", 1);
  } else {
    RegistryStore::DeleteKey(RegistryStore::RootFolder("HKEY_LOCAL_MACHINE"), ServicePath(service->name), true);
  }
  return TRUE;
}

BOOL CloseServiceHandle(SC_HANDLE handle) {
  auto object = win32::LookupHandle(handle);
  // Accepts only the two handle types this file inserts; any other handle is refused rather than
  // removed.
  if (!std::dynamic_pointer_cast<win32::Service>(object) && !std::dynamic_pointer_cast<win32::ServiceManager>(object)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  win32::RemoveHandle(handle);
  return TRUE;
}
