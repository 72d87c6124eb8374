#include <algorithm>
#include <memory>
#include <string>

#include "drive_table.h"
#include "handle_table.h"
#include "win32/drives.h"
#include "win32/errors.h"
#include "win32/handles.h"

namespace win32 {
namespace {

// A handle-table object that holds only the target string a link name resolved to when it was
// opened.
class SymbolicLink final : public KernelObject {
 public:
  explicit SymbolicLink(std::u16string target) : target_(std::move(target)) {}
  const std::u16string& Target() const { return target_; }

 private:
  const std::u16string target_;
};

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool SameNoCase(const std::u16string& a, const std::u16string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
           return Upper(x) == Upper(y);
         });
}

// "C:", "c:" or "C:\" names drive C:.
bool FindDrive(const std::u16string& name, DriveEntry& found) {
  std::u16string drive = name;
  if (drive.size() == 3 && drive[2] == u'\\') drive.resize(2);
  for (auto& entry : Drives()) {
    if (SameNoCase(entry.drive, drive)) {
      found = entry;
      return true;
    }
  }
  return false;
}

// Writes the text and one terminator when both fit in size and returns the count without that
// terminator; "C:\" (3 chars) needs a size of 4. Otherwise nothing is written and the result of
// onTooSmall is returned.
template <class Copy>
DWORD CopyOut(const std::u16string& text, LPWSTR buffer, DWORD size, Copy onTooSmall) {
  if (!buffer || text.size() + 1 > size) return onTooSmall();
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return static_cast<DWORD>(text.size());
}

}  // namespace
}  // namespace win32

DWORD GetLogicalDriveStringsW(DWORD bufferLength, LPWSTR buffer) {
  std::u16string roots;
  for (auto& entry : win32::Drives()) {
    // Each root such as "C:\" ends with its own null, and CopyOut adds the list's final one. With
    // only C: the list is 4 chars: the call returns 4, or 5 when the buffer is too small.
    roots += entry.drive + u"\\";
    roots.push_back(0);
  }
  // Too small: the size needed, terminator included, and nothing written.
  return win32::CopyOut(roots, buffer, bufferLength, [&] { return static_cast<DWORD>(roots.size() + 1); });
}

DWORD QueryDosDeviceW(LPCWSTR deviceName, LPWSTR targetPath, DWORD max) {
  std::u16string targets;
  if (!deviceName) {
    for (auto& entry : win32::Drives()) {
      targets += entry.drive;
      targets.push_back(0);
    }
  } else {
    win32::DriveEntry entry;
    // The length check rejects "C:\", which FindDrive accepts, so only the bare "C:" form names a
    // device.
    if (!win32::FindDrive(deviceName, entry) || entry.drive.size() != std::u16string(deviceName).size()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return 0;
    }
    targets = entry.device;
    targets.push_back(0);
  }
  // A list of strings ending in an empty one; the count includes both terminators.
  DWORD stored = win32::CopyOut(targets, targetPath, max, [] {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return DWORD{0};
  });
  // stored counts chars up to the terminator CopyOut adds, and +1 counts that terminator.
  // "\Device\HarddiskVolume1" is 23 chars, so targets holds 24, max must be at least 25, and the
  // call returns 25.
  return stored ? stored + 1 : 0;
}

UINT GetDriveTypeW(LPCWSTR rootPathName) {
  win32::DriveEntry entry;
  if (!rootPathName) return DRIVE_FIXED;  // the current folder lies on C:
  return win32::FindDrive(rootPathName, entry) ? entry.type : DRIVE_NO_ROOT_DIR;
}

NTSTATUS NtOpenSymbolicLinkObject(LPHANDLE linkHandle, DWORD, POBJECT_ATTRIBUTES attributes) {
  using namespace win32;
  if (!linkHandle || !attributes || !attributes->ObjectName || !attributes->ObjectName->Buffer)
    return STATUS_INVALID_PARAMETER;
  const UNICODE_STRING& name = *attributes->ObjectName;
  // Length is in bytes, so dividing by sizeof(WCHAR) gives the count of chars.
  std::u16string path(name.Buffer, name.Length / sizeof(WCHAR));
  bool caseless = (attributes->Attributes & OBJ_CASE_INSENSITIVE) != 0;
  auto same = [&](const std::u16string& candidate) { return caseless ? SameNoCase(path, candidate) : path == candidate; };
  for (auto& entry : Drives()) {
    // "\??\C:" links to the drive's device; the device links on only when it was given a target.
    std::u16string target = same(u"\\??\\" + entry.drive) ? entry.device : same(entry.device) ? entry.linkTarget : u"";
    bool isDevice = same(entry.device);
    // A name that matches a device with no link target names an object of another type, not a
    // missing one.
    if (target.empty() && isDevice) return STATUS_OBJECT_TYPE_MISMATCH;
    if (target.empty()) continue;
    *linkHandle = InsertHandle(std::make_shared<SymbolicLink>(target));
    return STATUS_SUCCESS;
  }
  return STATUS_OBJECT_NAME_NOT_FOUND;
}

NTSTATUS NtQuerySymbolicLinkObject(HANDLE linkHandle, PUNICODE_STRING linkTarget, ULONG* returnedLength) {
  auto link = win32::LookupHandleAs<win32::SymbolicLink>(linkHandle);
  if (!link) return STATUS_INVALID_HANDLE;
  if (!linkTarget) return STATUS_INVALID_PARAMETER;
  const std::u16string& target = link->Target();
  // The byte count, as UNICODE_STRING uses it, is returned even when the buffer is too small, so a
  // caller can size a second try.
  ULONG bytes = static_cast<ULONG>(target.size() * sizeof(WCHAR));
  if (returnedLength) *returnedLength = bytes;
  if (!linkTarget->Buffer || linkTarget->MaximumLength < bytes) return STATUS_BUFFER_TOO_SMALL;
  std::copy(target.begin(), target.end(), linkTarget->Buffer);
  linkTarget->Length = static_cast<USHORT>(bytes);
  // A terminator is added only when room is left past Length; Length never counts it.
  if (linkTarget->MaximumLength >= bytes + sizeof(WCHAR)) linkTarget->Buffer[target.size()] = 0;
  return STATUS_SUCCESS;
}

NTSTATUS NtClose(HANDLE handle) { return CloseHandle(handle) ? STATUS_SUCCESS : STATUS_INVALID_HANDLE; }

namespace win32test {

void AddDrive(const WCHAR* drive, const WCHAR* deviceName, const WCHAR* linkTarget, UINT driveType,
              const char* linuxFolder) {
  // A null drive, device or folder makes the call do nothing; a null linkTarget just means no
  // link.
  if (!drive || !deviceName || !linuxFolder) return;
  std::string folder = linuxFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  win32::AddDriveEntry({drive, deviceName, linkTarget ? linkTarget : u"", driveType, folder});
}

void ResetDrives() { win32::ResetDriveEntries(); }

}  // namespace win32test
