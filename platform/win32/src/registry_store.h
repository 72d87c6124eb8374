// The registry as files under the stand-in system root: a key is a folder
// (registry/HKEY_LOCAL_MACHINE/SYSTEM/...), its values live in the folder's file ".values".
// Names match without regard to ASCII case, as Windows matches them. One lock file
// serialises every change across threads and processes.
#pragma once

#include <string>
#include <vector>

#include "win32/types.h"

namespace win32 {

struct RegistryValue {
  DWORD type = 0;
  std::vector<BYTE> data;
};

class RegistryStore {
 public:
  // The folder of a predefined root key ("HKEY_LOCAL_MACHINE"), created when missing.
  static std::string RootFolder(const char* rootName);
  // Finds (or, with create, makes) the key below folder; subKey's parts are split at '\'.
  // Win32 error codes: ERROR_FILE_NOT_FOUND for a missing key.
  static LONG OpenKey(const std::string& folder, const std::string& subKey, bool create, std::string& found,
                      bool* created = nullptr);
  static LONG QueryValue(const std::string& folder, const std::string& name, RegistryValue& value);
  static LONG SetValue(const std::string& folder, const std::string& name, const RegistryValue& value);
  static LONG DeleteValue(const std::string& folder, const std::string& name);
  // Refuses (ERROR_ACCESS_DENIED) a key that has subkeys, as RegDeleteKey does, unless tree.
  static LONG DeleteKey(const std::string& folder, const std::string& subKey, bool tree = false);
  // Names of the subkeys directly below folder.
  static std::vector<std::string> SubKeys(const std::string& folder);
};

}  // namespace win32
