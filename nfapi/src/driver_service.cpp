/*
 * Installs the driver as a kernel service, opens its control device and adjusts the registry
 * around it. OpenDevice tries the device first and installs only after a failed open. Installing
 * creates or starts the service, then places the service's tag in the "PNP_TDI" group order list
 * using the list edits of group_order. RegisterDriver and UnregisterDriver wrap installation and
 * removal and toggle the TCP/IP settings. Where handles are closed after a failing call, the
 * thread's last error is restored so the caller still sees that call's code.
 */
#include "driver_service.h"

#include <cstdio>
#include <string>

#include "client_state.h"
#include "device.h"
#include "group_order.h"
#include "nfapi/nfapi.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/registry.h"
#include "win32/services.h"
#include "win32/text.h"
#include "win32/version.h"

namespace nfapi {

namespace {

constexpr char kServicesKey[] = "SYSTEM\\CurrentControlSet\\Services\\";
constexpr char kGroupOrderKey[] = "SYSTEM\\CurrentControlSet\\Control\\GroupOrderList";
constexpr char kGroupOrderValue[] = "PNP_TDI";
constexpr char kTcpip6ParametersKey[] = "SYSTEM\\CurrentControlSet\\Services\\Tcpip6\\Parameters";
constexpr char kTcpipParametersKey[] = "SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters";
constexpr DWORD kIpv6DisabledBit = 0x8;

std::string ServiceKey(const char* name) { return std::string(kServicesKey) + name; }

// Converts ANSI code-page text in two passes: the first call only measures, the second fills.
// Empty or unconvertible text gives size 0 and an empty string.
std::u16string Wide(const std::string& text) {
  int size = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::u16string wide(static_cast<std::size_t>(size), u'\0');
  if (size > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// Share mode 0 asks for exclusive access, and FILE_FLAG_OVERLAPPED makes each later read or
// control on the handle asynchronous.
HANDLE OpenDeviceOnce(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED,
                     nullptr);
}

// Creates the service, or finds it, and has it running unless the options say not to start it.
bool CreateOrStartService(SC_HANDLE manager, const char* driverName, const std::u16string& binaryPath) {
  std::u16string name = Wide(driverName);
  DWORD tag = 0;
  // Registers a system-start kernel driver in group "PNP_TDI" and asks for a tag. The creation
  // error is saved at once, before any other call can overwrite the last error.
  SC_HANDLE service = CreateServiceW(manager, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER,
                                     SERVICE_SYSTEM_START, SERVICE_ERROR_NORMAL, binaryPath.c_str(), u"PNP_TDI", &tag,
                                     nullptr, nullptr, nullptr);
  DWORD createError = service ? ERROR_SUCCESS : GetLastError();
  // With this option success only means registered: either a fresh service or ERROR_SERVICE_EXISTS
  // counts.
  if (ClientOptions() & kOptionInstallWithoutStart) {
    if (service) CloseServiceHandle(service);
    return service || createError == ERROR_SERVICE_EXISTS;
  }
  if (service) {
    bool started = StartServiceA(service, 0, nullptr) != FALSE;
    // The start's error is kept across CloseServiceHandle so the caller reads why the start
    // failed.
    DWORD error = GetLastError();
    CloseServiceHandle(service);
    SetLastError(error);
    return started;
  }
  if (createError != ERROR_SERVICE_EXISTS) return false;
  service = OpenServiceA(manager, driverName, SERVICE_START | SERVICE_QUERY_STATUS);
  if (!service) return false;
  SERVICE_STATUS status = {};
  bool ok = true;
  // An existing service is started only when its status is unreadable or not running. A running
  // service succeeds without a start call.
  if (!QueryServiceStatus(service, &status) || status.dwCurrentState != SERVICE_RUNNING)
    ok = StartServiceA(service, 0, nullptr) != FALSE;
  DWORD error = GetLastError();
  CloseServiceHandle(service);
  SetLastError(error);
  return ok;
}

}  // namespace

bool ServiceExists(const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ServiceKey(name).c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

// Reads or writes the service's "Tag". A read accepts only exactly four bytes; otherwise it fails
// and leaves tag unchanged.
bool ServiceTagValue(bool write, const char* name, DWORD& tag) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ServiceKey(name).c_str(), 0, write ? KEY_SET_VALUE : KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS)
    return false;
  LSTATUS status;
  if (write) {
    status = RegSetValueExA(key, "Tag", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&tag), sizeof tag);
  } else {
    DWORD value = 0, size = sizeof value, type = 0;
    status = RegQueryValueExA(key, "Tag", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    if (status == ERROR_SUCCESS && size == sizeof value)
      tag = value;
    else
      status = ERROR_INVALID_DATA;
  }
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

bool GroupOrderListValue(bool write, std::vector<DWORD>& words) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kGroupOrderKey, 0, write ? KEY_SET_VALUE : KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS)
    return false;
  LSTATUS status;
  if (write) {
    DWORD bytes = static_cast<DWORD>(words.size() * sizeof(DWORD));
    // Word 0 is overwritten with the number of words after it; for example, four words (16 bytes)
    // get count 3.
    if (!words.empty()) words[0] = GroupOrderCount(bytes);
    status = RegSetValueExA(key, kGroupOrderValue, 0, REG_BINARY, reinterpret_cast<const BYTE*>(words.data()), bytes);
  } else {
    DWORD size = 0, type = 0;
    status = RegQueryValueExA(key, kGroupOrderValue, nullptr, &type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
      // One word more than stored, so that a tag can be added.
      words.assign(size / sizeof(DWORD) + 1, 0);
      status = RegQueryValueExA(key, kGroupOrderValue, nullptr, &type, reinterpret_cast<BYTE*>(words.data()), &size);
      // Keeps only the whole words the second query returned, dropping the extra word.
      words.resize(size / sizeof(DWORD));
    }
  }
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

bool SetServiceGroup(const char* name, bool ndis) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, ServiceKey(name).c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) !=
      ERROR_SUCCESS)
    return false;
  LSTATUS status;
  if (ndis) {
    // The literal's own terminator supplies the multi-string's second NUL. Only the last write's
    // status is returned.
    RegSetValueExA(key, "Group", 0, REG_SZ, reinterpret_cast<const BYTE*>("NDIS"), 5);
    status = RegSetValueExA(key, "DependOnService", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>("tcpip\0"), 7);
  } else {
    status = RegSetValueExA(key, "Group", 0, REG_SZ, reinterpret_cast<const BYTE*>("PNP_TDI"), 8);
  }
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

void UpdateGroupOrder(const char* name, bool remove) {
  DWORD tag = 0;
  std::vector<DWORD> words;
  // Nothing changes unless both the tag and the list can be read. Removal writes back only when
  // the tag was listed.
  if (!ServiceTagValue(false, name, tag) || !GroupOrderListValue(false, words)) return;
  if (remove) {
    if (RemoveGroupOrderTag(words, tag)) GroupOrderListValue(true, words);
    return;
  }
  // Tag 0 means none is assigned; the next free tag is stored on the service before insertion.
  if (tag == 0) {
    tag = NextGroupOrderTag(words);
    ServiceTagValue(true, name, tag);
  }
  std::optional<DWORD> anchor;
  DWORD anchorTag = 0;
  // The anchor is "Tdx"'s tag, else "Tcpip"'s; with neither, or a zero anchor, the tag goes to the
  // end.
  if (ServiceTagValue(false, "Tdx", anchorTag) || ServiceTagValue(false, "Tcpip", anchorTag)) anchor = anchorTag;
  if (InsertGroupOrderTag(words, tag, anchor)) GroupOrderListValue(true, words);
}

bool PrepareTcpipRegistry(bool set) {
  bool effectiveSet = set && !(ClientOptions() & kOptionClearIpv6Bit);
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kTcpip6ParametersKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) ==
      ERROR_SUCCESS) {
    DWORD value = 0, size = sizeof value, type = 0;
    if (RegQueryValueExA(key, "DisabledComponents", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        size == 0)
      value = 0;
    // A missing value counts as 0. For example, a stored 0x20 becomes 0x28 on set, and 0x28
    // becomes 0x20 on clear.
    value = effectiveSet ? (value | kIpv6DisabledBit) : (value & ~kIpv6DisabledBit);
    RegSetValueExA(key, "DisabledComponents", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
  }
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kTcpipParametersKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    DWORD zero = 0;
    // Written as 0 on both set and clear. Failures on either key are ignored.
    RegSetValueExA(key, "DisableTaskOffload", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), sizeof zero);
    RegCloseKey(key);
  }
  return true;
}

int InstallDriverService(const char* driverName, const char* folder) {
  std::string path = folder ? std::string(folder) + "\\" + driverName + ".sys"
                            : std::string("system32\\drivers\\") + driverName + ".sys";
  SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) return -1;
  bool ok = CreateOrStartService(manager, driverName, Wide(path));
  // The service error is kept across the group order update, which runs even after a failed
  // service step.
  DWORD serviceError = GetLastError();
  CloseServiceHandle(manager);
  UpdateGroupOrder(driverName, false);
  SetLastError(serviceError);
  return ok ? 0 : -1;
}

HANDLE OpenDevice(const char* driverName) {
  char path[MAX_PATH + 1];
  std::snprintf(path, sizeof path, "%s%s", "\\\\.\\CtrlSM", driverName);
  HANDLE device = OpenDeviceOnce(path);
  DWORD openError = GetLastError();
  if (device == INVALID_HANDLE_VALUE) {
    if (ClientOptions() & kOptionNoServiceInstall) {
      SetLastError(openError);
      return device;
    }
    // The install result is unchecked; the second open's outcome and error decide.
    InstallDriverService(driverName, nullptr);
    device = OpenDeviceOnce(path);
    openError = GetLastError();
    if (device == INVALID_HANDLE_VALUE) {
      SetLastError(openError);
      return device;
    }
  }

  OSVERSIONINFOEXA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExA(&version);
  DWORD type = 0;
  // After a successful type query, an existing "aswstm" service moves this one to "NDIS".
  // Otherwise, below system version 6.2, the tag handling depends on which other services are
  // registered.
  if (QueryDriverType(device, &type)) {
    if (ServiceExists("aswstm")) SetServiceGroup(driverName, true);
  } else if (version.dwMajorVersion < 6 || (version.dwMajorVersion == 6 && version.dwMinorVersion < 2)) {
    DWORD tag = 0;
    if (ServiceExists("nisdrv")) {
      if (ServiceTagValue(false, driverName, tag) && tag == 0) UpdateGroupOrder(driverName, false);
    } else if (!ServiceExists("360netmon") && !ServiceExists("symnets")) {
      // With neither of these present, a Tag of 0 is written.
      ServiceTagValue(true, driverName, tag);
    } else if (ServiceTagValue(false, driverName, tag) && tag == 0) {
      UpdateGroupOrder(driverName, false);
    }
    if (ServiceExists("aswstm")) SetServiceGroup(driverName, false);
  }
  SetLastError(openError);
  return device;
}

}  // namespace nfapi

namespace nfapi {

ResultCode RegisterDriver(const char* driverName, const char* folder) {
  if (!driverName || InstallDriverService(driverName, folder) != 0) return kFailure;
  PrepareTcpipRegistry(true);
  return kSuccess;
}

ResultCode UnregisterDriver(const char* driverName) {
  if (!driverName) return kFailure;
  // The tag is read from the service's key, so it leaves the group order before the service is
  // deleted.
  UpdateGroupOrder(driverName, true);
  bool opened = false;
  if (SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {
    if (SC_HANDLE service = OpenServiceA(manager, driverName, DELETE)) {
      // Success means the service opened for deletion; DeleteService's own result shows only in
      // the last error.
      opened = true;
      DeleteService(service);
      DWORD error = GetLastError();
      CloseServiceHandle(service);
      SetLastError(error);
    }
    DWORD error = GetLastError();
    CloseServiceHandle(manager);
    SetLastError(error);
  }
  PrepareTcpipRegistry(false);
  return opened ? kSuccess : kFailure;
}

}  // namespace nfapi
