/*
 * Maps NT device paths back to drive letters. Rebuild lists the logical drives and asks each for
 * its DOS device name. For drives other than CD and remote ones, it also follows that name as an
 * object-manager symbolic link and adds a second entry under the link's target. The new list is
 * built without the lock and swapped in under it. Find scans the entries in order and returns the
 * first whose device path is a whole-component prefix of the given path. The two ntdll link
 * functions are looked up once; if either is missing, links are simply not followed.
 */
#include "drive_map.h"

#include "win32/drives.h"
#include "win32/modules.h"

namespace nfapi {

namespace {

constexpr DWORD kDriveStringsLength = 260;
constexpr DWORD kLinkTargetBytes = 520;

using NtOpenSymbolicLinkObjectFn = NTSTATUS (*)(LPHANDLE, DWORD, POBJECT_ATTRIBUTES);
using NtQuerySymbolicLinkObjectFn = NTSTATUS (*)(HANDLE, PUNICODE_STRING, ULONG*);

// The object-manager calls are looked up once; without them only DOS device names are mapped.
struct NativeLinks {
  NtOpenSymbolicLinkObjectFn open = nullptr;
  NtQuerySymbolicLinkObjectFn query = nullptr;
  NativeLinks() {
    // ntdll is only looked up, not loaded; a missing export leaves its pointer null.
    if (HMODULE ntdll = GetModuleHandleW(u"ntdll")) {
      open = reinterpret_cast<NtOpenSymbolicLinkObjectFn>(GetProcAddress(ntdll, "NtOpenSymbolicLinkObject"));
      query = reinterpret_cast<NtQuerySymbolicLinkObjectFn>(GetProcAddress(ntdll, "NtQuerySymbolicLinkObject"));
    }
  }
};

const NativeLinks& Links() {
  // This function-local static is built once, on first use, and C++ makes that first use
  // thread-safe.
  static const NativeLinks links;
  return links;
}

bool ResolveLink(const std::u16string& target, std::u16string* linkTarget) {
  const NativeLinks& links = Links();
  if (!links.open || !links.query) return false;
  UNICODE_STRING name;
  name.Buffer = const_cast<WCHAR*>(target.c_str());
  name.Length = static_cast<USHORT>(target.size() * sizeof(WCHAR));
  // Length counts bytes without a terminator; MaximumLength adds the one WCHAR that c_str
  // supplies.
  name.MaximumLength = static_cast<USHORT>(name.Length + sizeof(WCHAR));
  OBJECT_ATTRIBUTES attributes = {};
  attributes.Length = sizeof attributes;
  attributes.ObjectName = &name;
  attributes.Attributes = OBJ_CASE_INSENSITIVE;
  HANDLE link = nullptr;
  if (!NT_SUCCESS(links.open(&link, SYMBOLIC_LINK_QUERY, &attributes))) return false;
  WCHAR buffer[kLinkTargetBytes / sizeof(WCHAR)];
  UNICODE_STRING answer;
  answer.Buffer = buffer;
  answer.Length = 0;
  // The answer holds at most 260 WCHARs; a target needing more does not succeed.
  answer.MaximumLength = kLinkTargetBytes;
  ULONG returned = 0;
  bool ok = NT_SUCCESS(links.query(link, &answer, &returned));
  // Length is in bytes and the answer is not terminated, so only that many characters are taken.
  if (ok) linkTarget->assign(buffer, answer.Length / sizeof(WCHAR));
  // The link handle is closed whether or not the query succeeded.
  NtClose(link);
  return ok;
}

}  // namespace

bool DriveMap::Find(const std::u16string& path, DriveMapEntry* entry) {
  AutoLock lock(lock_);
  for (const DriveMapEntry& candidate : entries_) {
    DWORD n = candidate.devicePathLength;
    // An empty device path is skipped so it cannot match every path. The comparison is
    // case-sensitive.
    if (n == 0 || path.size() < n || path.compare(0, n, candidate.devicePath, 0, n) != 0) continue;
    // "\Device\HarddiskVolume1" must not claim "\Device\HarddiskVolume10".
    if (path.size() > n && path[n] != u'\\') continue;
    *entry = candidate;
    return true;
  }
  return false;
}

void DriveMap::Rebuild() {
  std::vector<DriveMapEntry> entries;
  // One extra zero WCHAR keeps the list terminated even when the call fills the buffer.
  WCHAR roots[kDriveStringsLength + 1] = {};
  DWORD length = GetLogicalDriveStringsW(kDriveStringsLength, roots);
  // When the buffer is too small, the call returns the size it needs; the clamp keeps the scan
  // inside the buffer.
  if (length > kDriveStringsLength) length = kDriveStringsLength;
  // The roots are zero-terminated strings ending with an empty one. Each step skips a root and its
  // terminator: "C:\" at 0 moves the index to 4.
  for (DWORD at = 0; at < length && roots[at];) {
    std::u16string root(roots + at);
    at += static_cast<DWORD>(root.size()) + 1;
    // A root shorter than two characters cannot give a "X:" drive name.
    if (root.size() < 2) continue;
    std::u16string drive = root.substr(0, 2);
    WCHAR target[MAX_PATH + 1] = {};
    if (QueryDosDeviceW(drive.c_str(), target, MAX_PATH) == 0) continue;
    // Only the first name the call returns is kept.
    std::u16string device(target);
    entries.push_back({device, drive, static_cast<DWORD>(device.size())});
    UINT type = GetDriveTypeW((drive + u"\\").c_str());
    std::u16string linkTarget;
    // The link's target maps to the same drive letter, so either form of the path finds it.
    if (type != DRIVE_CDROM && type != DRIVE_REMOTE && ResolveLink(device, &linkTarget))
      entries.push_back({linkTarget, drive, static_cast<DWORD>(linkTarget.size())});
  }
  // Only the swap holds the lock, so Find never sees a half-built list. The lock is declared after
  // entries, so the old list is freed after the lock is left.
  AutoLock lock(lock_);
  entries_.swap(entries);
}

DriveMap& TheDriveMap() {
  // Like the client state, the map is never destroyed.
  static DriveMap* map = new DriveMap;
  return *map;
}

}  // namespace nfapi
