/*
 * Keeps registry keys as folders under the registry folder, with each key's values in one binary
 * file inside its folder. OpenKey, QueryValue, SetValue and DeleteValue take StoreLock, check that
 * the key folder still exists, and then load, change and rewrite the whole values file. Names
 * match without regard to ASCII case: folders by a case-folded scan of the parent, values by a map
 * keyed on the lower-case name that also keeps the name as first written. Saves go to a temporary
 * file that is renamed over the old one.
 */
#include "registry_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "win32/errors.h"
#include "win32/system_root.h"

namespace win32 {
namespace {

// The leading dot keeps this file out of FindChild and SubKeys, and no key name can take it
// because ValidName refuses leading dots.
constexpr char kValuesFile[] = ".values";

// Folds ASCII only; bytes of UTF-8 names pass unchanged, so non-ASCII letters match only in the
// same case.
std::string Lower(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string RegistryFolder() { return SystemRoot() + "/registry"; }

// Holds the registry's lock file for the scope: every store operation runs under it.
class StoreLock {
 public:
  // The lock file lives in the registry folder, so the folder is made first. flock is retried
  // while a signal interrupts it.
  StoreLock() {
    MakePrivateFolder(RegistryFolder());
    file_ = open((RegistryFolder() + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (file_ >= 0)
      while (flock(file_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  // Closing the descriptor releases the flock taken in the constructor.
  ~StoreLock() {
    if (file_ >= 0) close(file_);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  int file_;
};

// A key name is one folder name: no slash, not "." or "..", not our values file.
bool ValidName(const std::string& name) {
  // The leading-dot test already covers "." and "..".
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != ".." && name[0] != '.';
}

bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder below parent whose name equals name without regard to case, or "".
std::string FindChild(const std::string& parent, const std::string& name) {
  std::string wanted = Lower(name);
  std::string found;
  // The first match readdir gives is returned, so with two names equal but for case, directory
  // order decides. An unreadable parent counts as no match.
  if (DIR* folder = opendir(parent.c_str())) {
    while (dirent* entry = readdir(folder)) {
      if (entry->d_name[0] != '.' && Lower(entry->d_name) == wanted) {
        found = parent + "/" + entry->d_name;
        break;
      }
    }
    closedir(folder);
  }
  return found;
}

// Empty parts are dropped. "A\B\" gives A then B: start 0 finds the backslash at 1, start 2 finds
// it at 3, start 4 finds none and adds nothing. An empty subKey gives no parts, so OpenKey returns
// the folder itself.
std::vector<std::string> Parts(const std::string& subKey) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= subKey.size()) {
    size_t end = subKey.find('\\', start);
    if (end == std::string::npos) end = subKey.size();
    if (end > start) parts.push_back(subKey.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

using Values = std::map<std::string, std::pair<std::string, RegistryValue>>;  // by lower-case name

// Each word takes four bytes in host byte order.
void PutWord(std::string& out, DWORD word) { out.append(reinterpret_cast<const char*>(&word), 4); }

// at advances only when four bytes remain, so a short tail ends Load instead of reading past the
// string.
bool GetWord(const std::string& in, size_t& at, DWORD& word) {
  if (at + 4 > in.size()) return false;
  std::memcpy(&word, in.data() + at, 4);
  at += 4;
  return true;
}

// The file: for each value its name length, name, type, data length and data.
Values Load(const std::string& folder) {
  Values values;
  // A missing file reads as empty and gives no values.
  std::ifstream file(folder + "/" + kValuesFile, std::ios::binary);
  std::string in((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  size_t at = 0;
  DWORD nameLength, type, dataLength;
  // Parsing stops at the first record that does not fit and keeps the records before it. A later
  // record with the same lower-case name replaces an earlier one.
  while (GetWord(in, at, nameLength) && at + nameLength <= in.size()) {
    std::string name = in.substr(at, nameLength);
    at += nameLength;
    if (!GetWord(in, at, type) || !GetWord(in, at, dataLength) || at + dataLength > in.size()) break;
    RegistryValue value{type, std::vector<BYTE>(in.begin() + at, in.begin() + at + dataLength)};
    at += dataLength;
    values[Lower(name)] = {name, value};
  }
  return values;
}

LONG Save(const std::string& folder, const Values& values) {
  std::string out;
  // Records are written in the map's order of lower-case names, each under its stored spelling.
  for (auto& [key, entry] : values) {
    PutWord(out, static_cast<DWORD>(entry.first.size()));
    out += entry.first;
    PutWord(out, entry.second.type);
    PutWord(out, static_cast<DWORD>(entry.second.data.size()));
    out.append(entry.second.data.begin(), entry.second.data.end());
  }
  // The data is written to .values.new and then renamed over .values. A failed write leaves the
  // old file in place and reports ERROR_ACCESS_DENIED.
  std::string temporary = folder + "/" + kValuesFile + ".new";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!file) return ERROR_ACCESS_DENIED;
  }
  return rename(temporary.c_str(), (folder + "/" + kValuesFile).c_str()) == 0 ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

}  // namespace

std::string RegistryStore::RootFolder(const char* rootName) {
  std::string folder = RegistryFolder() + "/" + rootName;
  MakePrivateFolder(folder);
  return folder;
}

LONG RegistryStore::OpenKey(const std::string& folder, const std::string& subKey, bool create, std::string& found,
                            bool* created) {
  StoreLock lock;
  // ERROR_KEY_DELETED covers a key whose folder was removed after its handle was opened.
  if (!IsFolder(folder)) return ERROR_KEY_DELETED;
  std::string current = folder;
  bool made = false;
  // Each part is matched case-blind against existing folders. When create is set, a missing part
  // is made with its own spelling. Folders made before a later part fails are not removed.
  for (auto& part : Parts(subKey)) {
    if (!ValidName(part)) return ERROR_INVALID_NAME;
    std::string child = FindChild(current, part);
    if (child.empty()) {
      if (!create) return ERROR_FILE_NOT_FOUND;
      child = current + "/" + part;
      if (mkdir(child.c_str(), 0700) != 0) return ERROR_ACCESS_DENIED;
      made = true;
    }
    current = child;
  }
  found = current;
  if (created) *created = made;
  return ERROR_SUCCESS;
}

LONG RegistryStore::QueryValue(const std::string& folder, const std::string& name, RegistryValue& value) {
  StoreLock lock;
  if (!IsFolder(folder)) return ERROR_KEY_DELETED;
  Values values = Load(folder);
  auto found = values.find(Lower(name));
  if (found == values.end()) return ERROR_FILE_NOT_FOUND;
  value = found->second.second;
  return ERROR_SUCCESS;
}

LONG RegistryStore::SetValue(const std::string& folder, const std::string& name, const RegistryValue& value) {
  StoreLock lock;
  if (!IsFolder(folder)) return ERROR_KEY_DELETED;
  Values values = Load(folder);
  // operator[] adds an entry with an empty spelling for a new name, which marks it as new. A later
  // SetValue of "path" over "Path" therefore keeps "Path".
  auto& entry = values[Lower(name)];
  if (entry.first.empty()) entry.first = name;
  entry.second = value;
  return Save(folder, values);
}

LONG RegistryStore::DeleteValue(const std::string& folder, const std::string& name) {
  StoreLock lock;
  if (!IsFolder(folder)) return ERROR_KEY_DELETED;
  Values values = Load(folder);
  // erase returns 0 when no value had the name.
  if (!values.erase(Lower(name))) return ERROR_FILE_NOT_FOUND;
  return Save(folder, values);
}

LONG RegistryStore::DeleteKey(const std::string& folder, const std::string& subKey, bool tree) {
  std::string key;
  // OpenKey takes and releases its own lock before this one is taken.
  if (LONG result = OpenKey(folder, subKey, false, key); result != ERROR_SUCCESS) return result;
  StoreLock lock;
  // An empty or all-backslash subKey resolves to folder itself.
  if (key == folder) return ERROR_ACCESS_DENIED;  // a key does not delete itself
  // Only folders count as subkeys; the values file is removed with the rest of the tree.
  if (!tree && !SubKeys(key).empty()) return ERROR_ACCESS_DENIED;
  std::error_code error;
  std::filesystem::remove_all(key, error);
  return error ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

// Runs without StoreLock and returns names as spelled on disk.
std::vector<std::string> RegistryStore::SubKeys(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* directory = opendir(folder.c_str())) {
    while (dirent* entry = readdir(directory))
      if (entry->d_name[0] != '.' && IsFolder(folder + "/" + entry->d_name)) names.push_back(entry->d_name);
    closedir(directory);
  }
  return names;
}

}  // namespace win32
